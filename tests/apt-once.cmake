# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Configures a cross build for TARGET in DIR twice, with a Python that
# notes each job of the formats package before it runs the real one. Fails
# unless each configure runs the sysroot job exactly once, and no other job
# that reads the apt lists, however many checks CMake compiles; unless a
# configure given the sysroot and a marker by the release asks nothing, and
# the next asks again; and unless a tree whose sysroot is not the newest is
# refused.
#   -D SOURCE=<the source> -D TARGET=<a Linux machine with a sysroot> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${DIR})
file(WRITE ${DIR}/bin/python3 [[#!/bin/sh
echo "$2" >>"$NIMI_JOBS"
exec /usr/bin/python3 "$@"
]])
file(CHMOD ${DIR}/bin/python3 PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{NIMI_JOBS} ${DIR}/calls)

# Configures the tree with the arguments of ARGN; FAILED_OUT gets whether it
# failed, SAID_OUT what it printed, CALLS_OUT the jobs run.
function(configure failed_out said_out calls_out)
    file(REMOVE ${DIR}/calls)
    file(TOUCH ${DIR}/calls)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${DIR}/build -G Ninja
            --toolchain ${SOURCE}/cmake/toolchains/linux-cross.cmake -DNIMI_MACHINE=${TARGET}
            -DCMAKE_BUILD_TYPE=Release -DNIMI_PYTHON=${DIR}/bin/python3 ${ARGN}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    file(STRINGS ${DIR}/calls calls)
    list(FILTER calls INCLUDE REGEX "^(sysroot|stale)$") # the jobs that read apt's lists
    set(${failed_out} ${failed} PARENT_SCOPE)
    set(${said_out} "${said}" PARENT_SCOPE)
    set(${calls_out} "${calls}" PARENT_SCOPE)
endfunction()

foreach(round first again)
    configure(failed said calls)
    if(failed)
        message(FATAL_ERROR "the ${round} configure of ${TARGET} failed:\n${said}")
    endif()
    if(NOT calls STREQUAL "sysroot")
        message(SEND_ERROR "the ${round} configure of ${TARGET} ran the jobs '${calls}':"
            " the sysroot job once is enough")
    endif()
    message(STATUS "${round} configure: ${calls}")
endforeach()

# A tree given the sysroot and the marker, as the release gives them, asks
# nothing; its next configure asks again.
load_cache(${DIR}/build READ_WITH_PREFIX "" NIMI_SYSROOT)
file(REMOVE_RECURSE ${DIR}/build)
configure(failed said calls -DNIMI_SYSROOT=${NIMI_SYSROOT} -DNIMI_SYSROOT_ASKED=ON)
if(failed OR calls)
    message(SEND_ERROR "a configure given its sysroot ran the jobs '${calls}', or failed:\n${said}")
endif()
configure(failed said calls)
if(failed OR NOT calls STREQUAL "sysroot")
    message(SEND_ERROR "the configure after it did not ask apt once (${calls}), or failed:\n${said}")
endif()

# A tree made with another sysroot than the newest packages give.
configure(failed said calls -DNIMI_SYSROOT=${DIR}/older-sysroot)
string(REGEX REPLACE "[ \n]+" " " flat "${said}") # as CMake wraps it
if(NOT failed OR NOT flat MATCHES "make a fresh build tree")
    message(SEND_ERROR "a tree made with older packages was configured again:\n${said}")
endif()
file(REMOVE_RECURSE ${DIR})
