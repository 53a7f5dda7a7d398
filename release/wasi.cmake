# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The WebAssembly module, tested under Node's WASI (release_wasi).

# WebAssembly: the module itself, with its notices and SBOM beside it.
function(release_wasi target)
    set(name nimi-${version}-${NIMI_${target}_CPU}-${NIMI_${target}_SYSTEM})
    message(STATUS "release: ${name}.wasm")
    set(module ${scratch}/check/${name}.wasm)
    file(COPY_FILE ${scratch}/${target}/nimi.wasm ${module})
    test_program(${target} ${name} ${module})
    if(CHECKS)
        nimi_target_binutils(${target} objdump _)
        run("checking that ${name}.wasm is stripped and small" ${CMAKE_COMMAND} -D PROGRAM=${module}
            -D OBJDUMP=${objdump} -D TARGET=${target} -P ${src}/tests/hardening.cmake)
    endif()
    file(COPY_FILE ${module} ${out}/${name}.wasm)
    run("writing the notices of ${name}" ${NIMI_FORMATS} notices --components ${scratch}/${target}/components.tsv
        --binary ${name}.wasm --folder ${out} --one-file ${name}.NOTICES.txt)
    write_sbom(${target} ${out}/${name}.wasm ${out}/${name}.cdx.json "${name}.wasm")
endfunction()
