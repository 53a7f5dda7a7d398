# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Configures a cross build for TARGET in DIR twice, with an apt-cache on
# PATH that notes each call before it runs the real one. Fails unless each
# configure asks apt-cache at most once of each kind (policy for the
# newest versions; show only where the sysroot is made), however many
# checks CMake compiles; unless a configure given the sysroot and a marker
# by the release asks nothing, and the next asks again; and unless a tree
# whose sysroot is not the newest is refused.
#   -D SOURCE=<the source> -D TARGET=<a Linux machine with a sysroot> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${DIR})
find_program(apt_cache apt-cache REQUIRED)
file(CONFIGURE OUTPUT ${DIR}/bin/apt-cache CONTENT [[#!/bin/sh
echo "$1" >>"$NIMI_APT_CALLS"
exec "@apt_cache@" "$@"
]] @ONLY)
file(CHMOD ${DIR}/bin/apt-cache PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${DIR}/bin:$ENV{PATH}")
set(ENV{NIMI_APT_CALLS} ${DIR}/calls)

# Configures the tree with the arguments of ARGN; FAILED_OUT gets whether it
# failed, SAID_OUT what it printed, CALLS_OUT apt-cache's subcommands.
function(configure failed_out said_out calls_out)
    file(REMOVE ${DIR}/calls)
    file(TOUCH ${DIR}/calls)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${DIR}/build -G Ninja
            --toolchain ${SOURCE}/cmake/linux-cross.cmake -DNIMI_MACHINE=${TARGET}
            -DCMAKE_BUILD_TYPE=Release ${ARGN}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    file(STRINGS ${DIR}/calls calls)
    set(${failed_out} ${failed} PARENT_SCOPE)
    set(${said_out} "${said}" PARENT_SCOPE)
    set(${calls_out} "${calls}" PARENT_SCOPE)
endfunction()

foreach(round first again)
    configure(failed said calls)
    if(failed)
        message(FATAL_ERROR "the ${round} configure of ${TARGET} failed:\n${said}")
    endif()
    list(LENGTH calls count)
    set(kinds ${calls})
    list(REMOVE_DUPLICATES kinds)
    list(LENGTH kinds different)
    if(NOT count EQUAL different OR count EQUAL 0)
        message(SEND_ERROR "the ${round} configure of ${TARGET} called apt-cache ${count} times"
            " (${calls}): once of each kind is enough")
    endif()
    message(STATUS "${round} configure: apt-cache ${calls}")
endforeach()

# A tree given the sysroot and the marker, as the release gives them, asks
# nothing; its next configure asks again.
load_cache(${DIR}/build READ_WITH_PREFIX "" NIMI_SYSROOT)
file(REMOVE_RECURSE ${DIR}/build)
configure(failed said calls -DNIMI_SYSROOT=${NIMI_SYSROOT} -DNIMI_SYSROOT_ASKED=ON)
if(failed OR calls)
    message(SEND_ERROR "a configure given its sysroot called apt-cache (${calls}), or failed:\n${said}")
endif()
configure(failed said calls)
if(failed OR NOT calls STREQUAL "policy")
    message(SEND_ERROR "the configure after it did not ask apt once (${calls}), or failed:\n${said}")
endif()

# A tree made with another sysroot than the newest packages give.
configure(failed said calls -DNIMI_SYSROOT=${DIR}/older-sysroot)
string(REGEX REPLACE "[ \n]+" " " flat "${said}") # as CMake wraps it
if(NOT failed OR NOT flat MATCHES "make a fresh build tree")
    message(SEND_ERROR "a tree made with older packages was configured again:\n${said}")
endif()
file(REMOVE_RECURSE ${DIR})
