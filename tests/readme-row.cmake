# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The README's machines table says of TARGET's processor what its row of
# machines.json says (how the binary is linked, the oldest kernel it runs
# on), and TARGET's static binary PROGRAM, built in BUILD, is so: linked as
# the row says, with an ABI note that names that kernel.
#   -D TARGET=<row> -D PROGRAM=... -D READELF=... -D BUILD=<its build folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/machines.cmake)
set(cpu ${NIMI_${TARGET}_CPU})
set(linkage ${NIMI_${TARGET}_LINKAGE})
set(kernel ${NIMI_${TARGET}_KERNEL})
string(REPLACE "static-pie" "static PIE" shown "${linkage}")
file(READ ${NIMI_TOP}/README.md readme)
if(NOT readme MATCHES "\n\\| `${cpu}` [^\n]*\\| ${shown} +\\| ${kernel} +\\|")
    message(SEND_ERROR "README.md's machines table should say of ${cpu} that it is linked as"
        " ${shown} and runs on Linux from ${kernel}, as machines.json says")
endif()

load_cache(${BUILD} READ_WITH_PREFIX "" NIMI_LINKAGE)
if(NIMI_LINKAGE STREQUAL dynamic)
    message(STATUS "${PROGRAM}: linked dynamically, as a build may choose; the row is of the"
        " static binary the release ships")
    return()
endif()
if(NOT NIMI_LINKAGE STREQUAL linkage)
    message(SEND_ERROR "${PROGRAM} is linked as ${NIMI_LINKAGE}; machines.json says ${linkage}")
endif()
execute_process(COMMAND ${READELF} -n ${PROGRAM} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "OS: Linux, ABI: ${kernel}\n")
    string(REGEX MATCH "OS: Linux, ABI: [0-9.]+" note "${notes}")
    message(SEND_ERROR "${PROGRAM}'s ABI note says '${note}'; machines.json says ${kernel}")
endif()
