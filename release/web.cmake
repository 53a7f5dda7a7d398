# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The web page: the released module at a terminal in the browser, with
# xterm.js, tested in both browsers against the native nimi's screens, then
# packed as the Linux archives are.
# The page of each WebAssembly row released (its rule "page", for wasi).
nimi_target_program(${NIMI_HOST_TARGET} native _)
foreach(target IN LISTS targets)
    if(NOT NIMI_ARTIFACT_page_${target})
        continue()
    endif()
    string(REGEX REPLACE "\\.tar\\.gz$" "" name ${NIMI_ARTIFACT_page_${target}}) # (its one top folder)
    message(STATUS "release: ${NIMI_ARTIFACT_page_${target}}")
    run("making the web page" ${CMAKE_COMMAND} -D MODULE=${out}/${NIMI_ARTIFACT_module_${target}}
        -D NOTICES=${out}/${NIMI_ARTIFACT_notices_${target}} -D MANUAL=${scratch}/${NIMI_HOST_TARGET}/nimi.1
        -D VERSION=${version} -D OUT=${scratch}/web/${name} -D NODE_MODULES=${top}/node_modules
        -P ${src}/cmake/web.cmake)
    foreach(browser IN LISTS NIMI_BROWSERS)
        if(NOT CHECKS)
            break()
        endif()
        set(program ${NIMI_BROWSER_${browser}})
        message(STATUS "release: testing ${name} in ${browser}")
        run("testing ${name} in ${browser}" node ${top}/tests/web.mjs ${scratch}/web/${name} ${browser}
            /usr/bin/${program} ${scratch}/${NIMI_HOST_TARGET}/${native})
    endforeach()
    pack_tar(${scratch}/web ${name} ${out}/${NIMI_ARTIFACT_page_${target}})
    write_sbom(${target} ${scratch}/web/${name}/nimi.wasm ${out}/${NIMI_ARTIFACT_page-sbom_${target}}
        "${NIMI_ARTIFACT_page_${target}}, the web page that runs nimi.wasm at a terminal"
        --npm ${top}/node_modules/@xterm/xterm --npm ${top}/node_modules/@xterm/addon-fit)
endforeach()
