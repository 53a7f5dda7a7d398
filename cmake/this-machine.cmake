# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# This machine: NIMI_HOST_TARGET, the Linux row of the machines table
# (cmake/machines.cmake) whose programs run here as they are, and
# NIMI_HOST_CPU, what uname -m says here.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

# The target that is this machine, whose programs run here as they are: the
# Linux row of dpkg's architecture, or without dpkg, of what uname -m says
# and of this machine's byte order (uname -m says mips64 of either), which
# the ELF header of /bin/sh gives (its sixth byte: 1 little-endian, 2 big).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE nimi_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE nimi_no_dpkg)
cmake_host_system_information(RESULT NIMI_HOST_CPU QUERY OS_PLATFORM)
set(nimi_byteorder "")
if(nimi_no_dpkg AND EXISTS /bin/sh)
    file(READ /bin/sh nimi_byteorder OFFSET 5 LIMIT 1 HEX)
    string(REPLACE 01 little nimi_byteorder "${nimi_byteorder}")
    string(REPLACE 02 big nimi_byteorder "${nimi_byteorder}")
endif()
set(NIMI_HOST_TARGET "")
foreach(target IN LISTS NIMI_TARGETS)
    if(NIMI_${target}_SYSTEM STREQUAL linux AND NOT NIMI_HOST_TARGET
            AND ((NOT nimi_no_dpkg AND NIMI_${target}_DEBARCH STREQUAL nimi_arch)
                OR (nimi_no_dpkg AND NIMI_${target}_UNAME STREQUAL NIMI_HOST_CPU
                    AND NIMI_${target}_BYTEORDER STREQUAL nimi_byteorder)))
        set(NIMI_HOST_TARGET ${target})
    endif()
endforeach()
unset(nimi_arch)
unset(nimi_no_dpkg)
unset(nimi_byteorder)
