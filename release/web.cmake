# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The web page: the released module at a terminal in the browser, with
# xterm.js, tested in both browsers against the native nimi's screens, then
# packed as the Linux archives are.
set(name nimi-${version}-web)
set(module nimi-${version}-${NIMI_wasm_CPU}-${NIMI_wasm_SYSTEM})
if(web)
    message(STATUS "release: ${name}.tar.gz")
    run("making the web page" ${CMAKE_COMMAND} -D MODULE=${out}/${module}.wasm
        -D NOTICES=${out}/${module}.NOTICES.txt -D MANUAL=${scratch}/${NIMI_HOST_TARGET}/nimi.1
        -D VERSION=${version} -D OUT=${scratch}/web/${name} -D NODE_MODULES=${top}/node_modules
        -P ${src}/cmake/web.cmake)
    foreach(browser IN LISTS NIMI_BROWSERS)
        if(NOT CHECKS)
            break()
        endif()
        set(program ${NIMI_BROWSER_${browser}})
        message(STATUS "release: testing ${name} in ${browser}")
        run("testing ${name} in ${browser}" node ${top}/tests/web.mjs ${scratch}/web/${name} ${browser}
            /usr/bin/${program} ${scratch}/${NIMI_HOST_TARGET}/nimi)
    endforeach()
    pack_tar(${scratch}/web ${name} ${out}/${name}.tar.gz)
    write_sbom(wasm ${scratch}/web/${name}/nimi.wasm ${out}/${name}.cdx.json
        "${name}.tar.gz, the web page that runs nimi.wasm at a terminal"
        --npm ${top}/node_modules/@xterm/xterm --npm ${top}/node_modules/@xterm/addon-fit)
endif()
