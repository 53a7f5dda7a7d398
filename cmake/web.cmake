# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The web page that runs nimi.wasm at a terminal in the browser: plain
# static files with relative paths, nothing from another origin. It copies
# into OUT the page (web/), the module, its notices, nimi's licence, the
# manual page as HTML (mandoc) and xterm.js with its fit addon from the npm
# packages that package-lock.json pins (npm ci). The licences are .txt
# files, which a server gives as text.
#   -D MODULE=<nimi.wasm> -D NOTICES=<its notices> | -D COMPONENTS=<its components.tsv>
#   -D MANUAL=<the configured nimi.1> -D VERSION=... -D OUT=<a folder>
#   [-D NODE_MODULES=<the folder npm ci filled>]
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
include(${top}/cmake/machines.cmake)
if(NOT NODE_MODULES)
    set(NODE_MODULES ${top}/node_modules)
endif()
set(xterm ${NODE_MODULES}/@xterm/xterm)
set(fit ${NODE_MODULES}/@xterm/addon-fit)
if(NOT EXISTS ${xterm}/lib/xterm.mjs OR NOT EXISTS ${fit}/lib/addon-fit.mjs)
    message(FATAL_ERROR "web: ${xterm} is missing: run npm ci at the top")
endif()
find_program(MANDOC mandoc)
if(NOT MANDOC)
    message(FATAL_ERROR "web: not installed: mandoc (mandoc)")
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/xterm)
execute_process(COMMAND ${MANDOC} -Thtml -Ofragment ${MANUAL} OUTPUT_VARIABLE MANUAL_HTML
    COMMAND_ERROR_IS_FATAL ANY)
# mandoc ends each line of a display with both a line end and <br/>, which
# a <pre> shows as two.
string(REPLACE "<br/>\n" "" MANUAL_HTML "${MANUAL_HTML}")
file(READ ${top}/web/index.html page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@MANUAL@" "${MANUAL_HTML}" page "${page}")
file(WRITE ${OUT}/index.html "${page}")
foreach(file nimi-web.mjs tty.mjs wasi.mjs style-policy.mjs early-keys.js nimi-start.js nimi.css favicon.svg)
    file(COPY_FILE ${top}/web/${file} ${OUT}/${file})
endforeach()
file(COPY_FILE ${MODULE} ${OUT}/nimi.wasm)
if(COMPONENTS)
    execute_process(COMMAND ${NIMI_FORMATS} notices --components ${COMPONENTS}
        --binary nimi.wasm --folder ${OUT} --one-file NOTICES.txt COMMAND_ERROR_IS_FATAL ANY)
else()
    file(COPY_FILE ${NOTICES} ${OUT}/NOTICES.txt)
endif()
file(COPY_FILE ${top}/LICENSE ${OUT}/LICENSE.txt)
foreach(file lib/xterm.mjs css/xterm.css)
    get_filename_component(name ${file} NAME)
    file(COPY_FILE ${xterm}/${file} ${OUT}/xterm/${name})
endforeach()
file(COPY_FILE ${xterm}/LICENSE ${OUT}/xterm/LICENSE.txt)
file(COPY_FILE ${fit}/lib/addon-fit.mjs ${OUT}/xterm/addon-fit.mjs)
file(COPY_FILE ${fit}/LICENSE ${OUT}/xterm/addon-fit-LICENSE.txt)
