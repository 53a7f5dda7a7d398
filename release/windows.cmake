# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The Windows machine's artifact: a zip with nimi.exe and the documents as
# text, tested under Wine (release_windows).

# The Windows SBOM of TARGET's zip NAME, of the nimi.exe it holds.
function(write_windows_sbom target name)
    write_sbom(${target} ${scratch}/zip/${name}/nimi.exe ${out}/${NIMI_ARTIFACT_sbom_${target}}
        "${name}/nimi.exe of ${NIMI_ARTIFACT_zip_${target}}")
endfunction()

# The zip NAME of TARGET's folder, then unpacked and its nimi.exe tested. zip
# stores each member's mode and local time: the one recipe, which the
# rebuild follows too, fixes both, and the order.
function(pack_zip target name)
    run("packing ${NIMI_ARTIFACT_zip_${target}}" ${NIMI_FORMATS} zip --parent ${scratch}/zip --name ${name}
        --epoch ${epoch} --out ${out}/${NIMI_ARTIFACT_zip_${target}})
    file(REMOVE_RECURSE ${scratch}/check/${name})
    run("unpacking ${name}" unzip -q ${out}/${NIMI_ARTIFACT_zip_${target}} -d ${scratch}/check)
    test_program(${target} ${name} ${scratch}/check/${name}/nimi.exe)
endfunction()

# Windows: a zip with nimi.exe and, with CR LF line ends, the README, the
# licence and the manual page rendered as text.
function(release_windows target)
    string(REGEX REPLACE "\\.zip$" "" name ${NIMI_ARTIFACT_zip_${target}}) # (its one top folder)
    set(folder ${scratch}/zip/${name})
    message(STATUS "release: ${NIMI_ARTIFACT_zip_${target}}")
    run("installing nimi.exe" ${CMAKE_COMMAND} --install ${scratch}/${target}
        --prefix ${scratch}/${target}/stage --strip)
    file(COPY ${scratch}/${target}/stage/bin/nimi.exe DESTINATION ${folder})
    run("writing the notices of ${name}" ${NIMI_FORMATS} notices --components ${scratch}/${target}/components.tsv
        --binary nimi.exe --folder ${folder} --one-file NOTICES.txt --crlf)
    write_windows_sbom(${target} ${name})
    execute_process(COMMAND groff -man -Tutf8 -P-cbou ${scratch}/${NIMI_HOST_TARGET}/nimi.1
        OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${src}/README.md readme)
    file(READ ${src}/LICENSE licence)
    set(files README LICENSE MANUAL)
    set(texts readme licence manual)
    foreach(file text IN ZIP_LISTS files texts)
        string(REPLACE "\n" "\r\n" crlf "${${text}}")
        file(WRITE ${folder}/${file}.txt "${crlf}")
    endforeach()
    pack_zip(${target} ${name})
    if(CHECKS)
        nimi_target_binutils(${target} objdump _)
        run("checking nimi.exe's ASLR and DEP" ${CMAKE_COMMAND} -D PROGRAM=${scratch}/check/${name}/nimi.exe
            -D OBJDUMP=${objdump} -D TARGET=${target} -P ${src}/tests/hardening.cmake)
    endif()
endfunction()
