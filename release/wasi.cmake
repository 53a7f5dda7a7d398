# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The WebAssembly module, tested under Node's WASI (release_wasi).

# WebAssembly: the module itself, with its notices and SBOM beside it.
function(release_wasi target)
    string(REGEX REPLACE "\\.wasm$" "" name ${NIMI_ARTIFACT_module_${target}})
    message(STATUS "release: ${NIMI_ARTIFACT_module_${target}}")
    set(module ${scratch}/check/${name}.wasm)
    nimi_target_program(${target} program _)
    file(COPY_FILE ${scratch}/${target}/${program} ${module})
    test_program(${target} ${name} ${module})
    if(CHECKS)
        nimi_target_binutils(${target} objdump _)
        run("checking that ${name}.wasm is stripped and small" ${CMAKE_COMMAND} -D PROGRAM=${module}
            -D OBJDUMP=${objdump} -D TARGET=${target} -P ${src}/tests/hardening.cmake)
    endif()
    file(COPY_FILE ${module} ${out}/${NIMI_ARTIFACT_module_${target}})
    run("writing the notices of ${name}" ${NIMI_FORMATS} notices --components ${scratch}/${target}/components.tsv
        --binary ${NIMI_ARTIFACT_module_${target}} --folder ${out} --one-file ${NIMI_ARTIFACT_notices_${target}})
    write_sbom(${target} ${out}/${NIMI_ARTIFACT_module_${target}} ${out}/${NIMI_ARTIFACT_sbom_${target}}
        "${NIMI_ARTIFACT_module_${target}}")
endfunction()
