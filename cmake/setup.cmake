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
# ONLY takes the groups (build, tests, sbom, lint, asan, release, signing,
# bench, web, rebuild) and the targets of machines.json (aarch64, windows, ...).
# The packages are listed there, and nowhere else. Every package whose code
# goes into a binary is brought to the newest version of the apt lists; the
# sysroots of the other Linux machines need their architectures in those
# lists, which it adds. It changes nothing where everything is there already.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tool-checks.cmake)

if(NOT DEFINED ONLY)
    set(ONLY ${NIMI_GROUPS} ${NIMI_TARGETS})
endif()
# Groups by name; machines as the release takes them (by row, Debian
# architecture or processor).
set(groups "")
set(machines "")
foreach(name IN LISTS ONLY)
    if(name IN_LIST NIMI_GROUPS)
        list(APPEND groups ${name})
    else()
        list(APPEND machines ${name})
    endif()
endforeach()
set(targets "")
if(machines)
    nimi_targets_named("${machines}" targets)
endif()
set(ONLY ${groups} ${targets})
nimi_needs(needs ${ONLY})
# The packages to install: those whose program is missing, and those with
# no program to look for that dpkg does not have. A program that is there
# from elsewhere (Node.js, say) is left as it is.
set(packages "")
foreach(need IN LISTS needs)
    string(REGEX REPLACE ":.*" "" package "${need}")
    if(need MATCHES ":")
        nimi_missing(missing ${need})
    else()
        execute_process(COMMAND dpkg-query -W -f=\${db:Status-Status} ${package}
            OUTPUT_VARIABLE status ERROR_QUIET)
        set(missing "")
        if(NOT status STREQUAL "installed")
            set(missing ${package})
        endif()
    endif()
    if(missing)
        list(APPEND packages ${package})
    endif()
endforeach()

# The architectures of the other Linux machines' sysroots.
set(architectures "")
execute_process(COMMAND dpkg --print-architecture COMMAND_ERROR_IS_FATAL ANY
    OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg --print-foreign-architectures COMMAND_ERROR_IS_FATAL ANY
    OUTPUT_VARIABLE foreign OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" foreign "${foreign}")
foreach(name IN LISTS ONLY)
    if(name IN_LIST NIMI_TARGETS AND NIMI_${name}_SYSROOT AND NOT name STREQUAL NIMI_HOST_TARGET)
        set(arch ${NIMI_${name}_DEBARCH})
        if(NOT arch STREQUAL native AND NOT arch IN_LIST foreign)
            list(APPEND architectures ${arch})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES architectures)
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
foreach(arch IN LISTS architectures)
    message(STATUS "setup: adding the architecture ${arch} (for its sysroot)")
    execute_process(COMMAND ${as_root} dpkg --add-architecture ${arch} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# The formats package, which reads the apt lists below, comes first.
set(formats_missing OFF)
if(NOT EXISTS /usr/bin/python3 OR NOT EXISTS /usr/lib/python3/dist-packages/apt/__init__.py)
    set(formats_missing ON)
endif()
if(packages OR architectures OR formats_missing)
    execute_process(COMMAND ${as_root} apt-get update -qq COMMAND_ERROR_IS_FATAL ANY)
endif()
if(formats_missing)
    message(STATUS "setup: installing python3 python3-apt (which read the apt lists)")
    execute_process(COMMAND ${as_root} env DEBIAN_FRONTEND=noninteractive
            apt-get install -y -qq --no-install-recommends python3 python3-apt
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

# What goes into the binaries, where an older version is installed: this
# machine's C library and GCC runtime with the build, the other targets'
# with their rows.
set(names ${ONLY}) # (groups have no links of their own)
list(TRANSFORM names REPLACE "^build$" "${NIMI_HOST_TARGET}")
nimi_links(links ${names})
nimi_stale(stale stale_packages ${links})

if(stale)
    list(JOIN stale ", " shown)
    message(STATUS "setup: updating what goes into the binaries: ${shown}")
    list(APPEND packages ${stale_packages})
endif()
if(packages)
    list(JOIN packages " " shown)
    message(STATUS "setup: installing ${shown}")
    execute_process(COMMAND ${as_root} env DEBIAN_FRONTEND=noninteractive
            apt-get install -y -qq --no-install-recommends ${packages}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

nimi_missing(missing ${needs})
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "setup: still missing after the install: ${missing}")
endif()
# The npm packages, as package-lock.json pins them, for the groups that
# need npm (the SBOM validator, the web page's terminal and browser driver),
# where npm has not installed that lock file yet; the others never use them.
set(lock ${NIMI_TOP}/package-lock.json)
set(installed_lock ${NIMI_TOP}/node_modules/.package-lock.json)
if("npm:npm" IN_LIST needs
        AND (NOT EXISTS ${installed_lock} OR "${lock}" IS_NEWER_THAN "${installed_lock}"))
    message(STATUS "setup: npm ci (the packages of package-lock.json)")
    execute_process(COMMAND npm ci --no-audit --no-fund --prefer-offline
        WORKING_DIRECTORY ${NIMI_TOP} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
message(STATUS "setup: everything is installed")
