# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Removes what an install's record names (cmake/uninstall.cmake): its files,
# then its folders where they are empty, then the record.
#   -D RECORD=<build>/nimi-installed.txt
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "uninstall: ${RECORD} is missing: nothing was installed from this build")
endif()
file(STRINGS ${RECORD} lines)
set(folders OFF)
foreach(line IN LISTS lines)
    if(line STREQUAL "--")
        set(folders ON)
    elseif(NOT line)
        continue()
    elseif(NOT folders)
        if(EXISTS ${line} OR IS_SYMLINK ${line})
            message(STATUS "uninstall: removing ${line}")
            file(REMOVE ${line})
        endif()
    elseif(IS_DIRECTORY ${line})
        file(GLOB left ${line}/*)
        if(NOT left)
            message(STATUS "uninstall: removing the folder ${line}")
            file(REMOVE_RECURSE ${line})
        endif()
    endif()
endforeach()
file(REMOVE ${RECORD})
