# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Installs, with apt-get on Debian 12, what building, testing and releasing
# nimi take here, then checks that every tool is there. Run at the project
# root, as root or as a user who may use sudo:
#
#     cmake -P cmake/setup.cmake                       # everything
#     cmake -D ONLY="build;tests" -P cmake/setup.cmake # some of it
#     cmake -D LIST=ON -P cmake/setup.cmake            # only say what
#
# ONLY takes the groups (build, tests, lint, asan, release) and the targets
# of cmake/machines.cmake (aarch64, windows, ...). The packages are listed
# there, and nowhere else.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

if(NOT DEFINED ONLY)
    set(ONLY ${NIMI_GROUPS} ${NIMI_TARGETS})
endif()
foreach(name IN LISTS ONLY)
    if(NOT name IN_LIST NIMI_GROUPS AND NOT name IN_LIST NIMI_TARGETS)
        message(FATAL_ERROR "setup: '${name}' is none of: ${NIMI_GROUPS} ${NIMI_TARGETS}")
    endif()
endforeach()
nimi_needs(needs ${ONLY})
# The packages to install: those whose program is missing, and those with
# no program to look for. A program that is there from elsewhere (Node.js,
# say) is left as it is.
set(packages "")
foreach(need IN LISTS needs)
    nimi_missing(missing ${need})
    if(missing OR NOT need MATCHES ":")
        string(REGEX REPLACE ":.*" "" package "${need}")
        list(APPEND packages ${package})
    endif()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

if(LIST)
    foreach(name IN LISTS ONLY)
        nimi_needs(group_needs ${name})
        list(TRANSFORM group_needs REPLACE ":.*" "")
        list(REMOVE_DUPLICATES group_needs)
        list(JOIN group_needs " " group_needs)
        if(NOT group_needs)
            set(group_needs "nothing more (this machine)")
        endif()
        message("${name}: ${group_needs}")
    endforeach()
    return()
endif()

# apt-get as root; through sudo otherwise.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_root "")
if(NOT uid STREQUAL 0)
    set(as_root sudo)
endif()
if(packages)
    list(JOIN packages " " shown)
    message(STATUS "setup: installing ${shown}")
    execute_process(COMMAND ${as_root} apt-get update -qq COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${as_root} env DEBIAN_FRONTEND=noninteractive
            apt-get install -y -qq --no-install-recommends ${packages}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

nimi_missing(missing ${needs})
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "setup: still missing after the install: ${missing}")
endif()
# The npm packages that check the SBOMs, as package-lock.json pins them.
if("tests" IN_LIST ONLY OR "release" IN_LIST ONLY)
    message(STATUS "setup: npm ci (the SBOM validator)")
    execute_process(COMMAND npm ci --no-audit --no-fund --prefer-offline
        WORKING_DIRECTORY ${NIMI_TOP} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
message(STATUS "setup: everything is installed")
