# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# What the jobs and the machines of the table (cmake/machines.cmake) need
# installed here, and what is missing or older than the apt lists' newest.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/this-machine.cmake)

# The package:program pairs that each of the NAMES (groups of NIMI_GROUPS
# and targets) needs here.
function(nimi_needs out)
    set(names ${ARGN})
    list(REMOVE_ITEM names "${NIMI_HOST_TARGET}") # (this machine builds for itself with the build group)
    set(needs "")
    foreach(name IN LISTS names)
        list(APPEND needs ${NIMI_${name}_NEEDS})
    endforeach()
    list(REMOVE_DUPLICATES needs)
    set(${out} ${needs} PARENT_SCOPE)
endfunction()

# Of the package:program pairs in ARGN, "program (package)" for each program
# missing here, in OUT.
function(nimi_missing out)
    set(missing "")
    foreach(need IN LISTS ARGN)
        string(REPLACE ":" ";" need "${need}")
        list(GET need 0 package)
        list(LENGTH need parts)
        if(parts LESS 2)
            continue() # nothing to look for
        endif()
        list(GET need 1 program)
        if(program MATCHES "^/")
            if(NOT EXISTS ${program})
                list(APPEND missing "${program} (${package})")
            endif()
        else()
            string(MAKE_C_IDENTIFIER "NIMI_FOUND_${program}" found)
            find_program(${found} ${program})
            if(NOT ${found})
                list(APPEND missing "${program} (${package})")
            endif()
        endif()
    endforeach()
    set(${out} ${missing} PARENT_SCOPE)
endfunction()

# "program (package)" for PROGRAM, with the package of machines.json that
# brings it, in OUT.
function(nimi_package_of program out)
    set(all "")
    foreach(name IN LISTS NIMI_GROUPS NIMI_TARGETS)
        list(APPEND all ${NIMI_${name}_NEEDS})
    endforeach()
    list(FILTER all INCLUDE REGEX ":${program}$")
    list(TRANSFORM all REPLACE "^([^:]*):(.*)$" "\\2 (\\1)")
    set(named ${program})
    if(all)
        list(GET all 0 named)
    endif()
    set(${out} "${named}" PARENT_SCOPE)
endfunction()

# The packages installed here whose code goes into the binaries of the
# targets in ARGN, in OUT: for this machine, the packages of its SYSROOT;
# for another Linux machine with one, none (they are taken as files); else
# its LINKS.
function(nimi_links out)
    set(links "")
    foreach(target IN LISTS ARGN)
        if(target STREQUAL NIMI_HOST_TARGET)
            list(APPEND links ${NIMI_${target}_SYSROOT})
        elseif(NOT NIMI_${target}_SYSROOT)
            list(APPEND links ${NIMI_${target}_LINKS})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# Of the PACKAGES in ARGN (name or name:arch), those installed at an older
# version than the newest of the apt lists, as "name (installed V, newest
# W)" in OUT, and their names alone in NAMES_OUT (formats/apt_lists.py, on
# python3-apt).
function(nimi_stale out names_out)
    set(stale "")
    set(names "")
    if(ARGN)
        execute_process(COMMAND ${NIMI_FORMATS} stale ${ARGN}
            OUTPUT_VARIABLE stale OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        string(REPLACE "\n" ";" stale "${stale}")
        foreach(entry IN LISTS stale)
            string(REGEX REPLACE " .*" "" name "${entry}")
            list(APPEND names ${name})
        endforeach()
    endif()
    set(${out} "${stale}" PARENT_SCOPE)
    set(${names_out} "${names}" PARENT_SCOPE)
endfunction()
