# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Reads components.tsv, the list of other people's code that a link put into
# a binary, which formats/components.py writes after each link, for CMake's
# own readers: the .rpm's License and Provides (cpack-generator.cmake) and
# the tests. It has a line per part and Debian package, fields split by tabs:
#   part  licence  package  version  architecture  source  source-version  root  files
#   built-using
# where root is the folder the package's files lie in: / for those installed
# here, or a sysroot, and built-using the package's Built-Using field; and a
# last line for the compiler, of part "compiler".
# Where a linked file belongs to no Debian package, it holds one line
# "# unknown<TAB><file>".
include_guard(GLOBAL)

# The upstream version of a Debian VERSION, in OUT: without its epoch and
# its Debian revision (2.36-9+deb12u15 and 2.36-8cross1 give 2.36,
# 1:14.0.6-12 gives 14.0.6).
function(nimi_upstream_version version out)
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    string(REGEX REPLACE "-[^-]*$" "" version "${version}")
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Reads the list FILE: sets OUT to its lines of parts (each a list of the
# fields) and COMPILER_OUT to the compiler's; its note of a file that
# belongs to no package is for people.
function(nimi_read_components file out compiler_out)
    file(STRINGS ${file} lines)
    set(parts "")
    set(compiler "")
    foreach(line IN LISTS lines)
        string(REPLACE "\t" "|" line "${line}")
        if(line MATCHES "^# unknown\\|")
            continue()
        elseif(line MATCHES "^compiler\\|")
            set(compiler "${line}")
        else()
            list(APPEND parts "${line}")
        endif()
    endforeach()
    set(${out} "${parts}" PARENT_SCOPE)
    set(${compiler_out} "${compiler}" PARENT_SCOPE)
endfunction()

# The fields of ROW, one line of parts from nimi_read_components(), as
# component_part, _licence, _package, _version, _arch, _source,
# _source_version and _root in the caller's scope.
function(nimi_component_fields row)
    string(REPLACE "|" ";" fields "${row}")
    set(index 0)
    foreach(name part licence package version arch source source_version root)
        list(GET fields ${index} value)
        set(component_${name} "${value}" PARENT_SCOPE)
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()
