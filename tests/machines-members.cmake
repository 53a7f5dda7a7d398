# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The machines table with a member that nothing reads, in a row and at the
# top, each in a copy in SCRATCH: cmake/machines.cmake must stop on it,
# naming it, and take the table as it is; and with a member written twice,
# which the formats' reading of it must stop on.
#   cmake -D SCRATCH=<folder> -P tests/machines-members.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(DEFINED NIMI_MACHINES_TABLE) # (the table read, in a cmake of its own)
    include(${top}/cmake/machines.cmake)
    return()
endif()
file(READ ${top}/machines.json table)
string(JSON row GET "${table}" machines 1)
string(JSON row SET "${row}" sysroots "[\"libc6-dev\"]")
string(JSON in_row SET "${table}" machines 1 "${row}")
string(JSON at_top SET "${table}" mirror "\"deb http://deb.debian.org/debian {suite} main\"")
file(MAKE_DIRECTORY ${SCRATCH})
foreach(case in_row at_top)
    file(WRITE ${SCRATCH}/${case}.json "${${case}}")
    execute_process(COMMAND ${CMAKE_COMMAND} -D NIMI_MACHINES_TABLE=${SCRATCH}/${case}.json
        -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(NOT failed OR NOT said MATCHES "has a member '(sysroots|mirror)',[ \n]+which[ \n]+nothing[ \n]+reads")
        message(SEND_ERROR "machines.cmake takes a table with an unknown member (${case}):\n${said}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -D NIMI_MACHINES_TABLE=${top}/machines.json
    -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE failed ERROR_VARIABLE said)
if(failed)
    message(SEND_ERROR "machines.cmake does not take machines.json as it is:\n${said}")
endif()

# A member written twice in a row, which JSON readers (CMake's too) take as
# one: the formats' reading of the table, which every release makes, stops
# on it, naming it.
string(REGEX REPLACE "(\n *\"kernel\": [^\n]*\n)" "\\1      \"kernel\": \"3.2.0\",\n" twice "${table}")
file(WRITE ${SCRATCH}/twice.json "${twice}")
include(${top}/cmake/machines.cmake) # NIMI_FORMATS
foreach(case twice machines)
    set(path ${SCRATCH}/twice.json)
    if(case STREQUAL machines)
        set(path ${top}/machines.json)
    endif()
    execute_process(COMMAND ${NIMI_FORMATS} table ${path} RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(case STREQUAL twice AND (NOT failed OR NOT said MATCHES "member kernel twice"))
        message(SEND_ERROR "the formats take a table with a member written twice:\n${said}")
    elseif(case STREQUAL machines AND failed)
        message(SEND_ERROR "the formats do not take machines.json as it is:\n${said}")
    endif()
endforeach()
