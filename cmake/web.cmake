# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The web page that runs nimi.wasm at a terminal in the browser: plain
# static files with relative paths, nothing from another origin. It copies
# into OUT the page (web/), the module, its notices, nimi's licence, the
# manual page as HTML (mandoc) and xterm.js from the npm packages that
# package-lock.json pins (npm ci).
#   -D MODULE=<nimi.wasm> -D NOTICES=<its notices> | -D COMPONENTS=<its components.tsv>
#   -D MANUAL=<the configured nimi.1> -D VERSION=... -D OUT=<a folder>
#   [-D NODE_MODULES=<the folder npm ci filled>]
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT NODE_MODULES)
    set(NODE_MODULES ${top}/node_modules)
endif()
set(xterm ${NODE_MODULES}/@xterm/xterm)
if(NOT EXISTS ${xterm}/lib/xterm.mjs)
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
file(READ ${top}/web/index.html page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@RELEASES@" "https://example.org/nimi/releases/${VERSION}/" page "${page}")
string(REPLACE "@MANUAL@" "${MANUAL_HTML}" page "${page}")
file(WRITE ${OUT}/index.html "${page}")
file(COPY_FILE ${top}/web/nimi-web.mjs ${OUT}/nimi-web.mjs)
file(COPY_FILE ${MODULE} ${OUT}/nimi.wasm)
if(COMPONENTS)
    include(${top}/cmake/notices.cmake)
    nimi_write_notices(${COMPONENTS} nimi.wasm ${OUT} ONE_FILE NOTICES.txt)
else()
    file(COPY_FILE ${NOTICES} ${OUT}/NOTICES.txt)
endif()
file(COPY_FILE ${top}/LICENSE ${OUT}/LICENSE)
foreach(file lib/xterm.mjs css/xterm.css LICENSE)
    get_filename_component(name ${file} NAME)
    file(COPY_FILE ${xterm}/${file} ${OUT}/xterm/${name})
endforeach()
