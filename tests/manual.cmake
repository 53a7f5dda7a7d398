# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The manual page as man-db's man shows it (which, unlike groff alone, shows
# a run of empty lines as one): its terminal example must be the screen that
# PROGRAM itself writes for the reply "Matti", with the typed line and the
# two presses of Enter put in as the page marks them.
#   -D MAN=<man> -D PAGE=<nimi.1.gz> -D PROGRAM=<nimi> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8
        ${MAN} -l ${PAGE}
    OUTPUT_VARIABLE page ERROR_VARIABLE page COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${DIR}/reply "Matti\n")
execute_process(COMMAND ${PROGRAM} INPUT_FILE ${DIR}/reply OUTPUT_VARIABLE output
    COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${DIR})

# Lines kept whole: no list splitting at semicolons, trailing blanks dropped.
function(lines_of text out)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The example as shown: from "$ nimi" to the shell's next prompt, less the
# indentation of its first line.
lines_of("${page}" shown_lines)
set(example "")
set(indent "")
foreach(line IN LISTS shown_lines)
    if(NOT indent AND line MATCHES "^( +)\\$ nimi$")
        set(indent "${CMAKE_MATCH_1}")
    endif()
    if(indent)
        string(REGEX REPLACE "^${indent}" "" line "${line}")
        string(APPEND example "${line}\n")
        if(line STREQUAL "$")
            break()
        endif()
    endif()
endforeach()

# The screen: the program's output with what the terminal shows of the keys,
# the typed line below the prompt, which is the line two above the echo.
lines_of("${output}" written)
list(FIND written " Matti" echo)
math(EXPR at "${echo} - 2")
list(GET written ${at} prompt)
set(screen "$ nimi\n")
foreach(line IN LISTS written)
    string(APPEND screen "${line}\n")
    if(line STREQUAL prompt)
        string(APPEND screen "Matti<Enter>\n")
    endif()
endforeach()
string(REGEX REPLACE "\n$" "<Enter>\n$\n" screen "${screen}") # the second Enter, then the shell

# The page names the prompt as the program writes it, on the first line
# after "writes the prompt".
string(STRIP "${prompt}" prompt)
string(FIND "${page}" "writes the prompt\n" at)
string(SUBSTRING "${page}" ${at} -1 named)
lines_of("${named}" named)
list(FILTER named EXCLUDE REGEX "^ *$")
list(GET named 1 named)
string(STRIP "${named}" named)
if(at LESS 0 OR NOT named STREQUAL prompt)
    string(REPLACE "<semicolon>" ";" named "${named}")
    string(REPLACE "<semicolon>" ";" prompt "${prompt}")
    message(FATAL_ERROR "man names the prompt '${named}', not nimi's '${prompt}'")
endif()
if(NOT example STREQUAL screen)
    message(FATAL_ERROR "man shows the example as\n${example}\nbut nimi's screen is\n${screen}")
endif()
