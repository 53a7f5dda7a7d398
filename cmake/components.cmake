# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# components.tsv, the list of other people's code that a link put into a
# binary, for CMake's own readers (the .rpm's License and Provides in
# cpack-generator.cmake, and the tests): read by formats/components.py,
# which writes it and says its format, with the `parts` command.
include_guard(GLOBAL)
if(NOT NIMI_FORMATS)
    set(NIMI_FORMATS /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../formats)
endif()

# Reads the list FILE: sets OUT to its lines of parts (each a list of the
# fields) and COMPILER_OUT to the compiler's.
function(nimi_read_components file out compiler_out)
    execute_process(COMMAND ${NIMI_FORMATS} parts ${file} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\t" "|" text "${text}")
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(parts "")
    set(compiler "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^compiler\\|")
            set(compiler "${line}")
        else()
            list(APPEND parts "${line}")
        endif()
    endforeach()
    set(${out} "${parts}" PARENT_SCOPE)
    set(${compiler_out} "${compiler}" PARENT_SCOPE)
endfunction()

# The fields of ROW, one line from nimi_read_components(), as
# component_part, _licence, _package, _version, _upstream, _arch, _source,
# _source_version, _root and _files in the caller's scope.
function(nimi_component_fields row)
    string(REPLACE "|" ";" fields "${row}")
    set(index 0)
    foreach(name part licence package version upstream arch source source_version root files)
        list(GET fields ${index} value)
        set(component_${name} "${value}" PARENT_SCOPE)
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()
