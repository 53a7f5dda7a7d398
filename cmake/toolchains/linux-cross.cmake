# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Cross-builds for one of the Linux machines of machines.json, named by its
# row or its Debian architecture, with Debian's cross compiler; its programs
# run under qemu-user. Where the row names SYSROOT packages, headers, start
# files and libraries all come from those packages of the machine's own
# architecture (formats/sysroot.py), never from the cross compiler's
# frozen copies:
#     cmake --toolchain cmake/toolchains/linux-cross.cmake -DNIMI_MACHINE=aarch64 ...
include(${CMAKE_CURRENT_LIST_DIR}/../machines.cmake)
nimi_target_named("${NIMI_MACHINE}" linux machine)
# The checks that CMake compiles need to know the machine too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMI_MACHINE)

set(triple ${NIMI_${machine}_TRIPLE})
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${triple})
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NIMI_${machine}_EMULATOR})
set(NIMI_DEBIAN_ARCH ${NIMI_${machine}_DEBARCH})
set(NIMI_RPM_ARCH ${NIMI_${machine}_RPMARCH})

if(NIMI_${machine}_SYSROOT)
    # The sysroot of the newest packages, which the build tree keeps: its
    # flags are in the cache from the first configure, so a tree made with
    # older packages is refused rather than linked with them. CMake reads
    # this file several times a configure, and again in each check it
    # compiles; apt is asked at the first read of a configure alone, and
    # NIMI_SYSROOT_ASKED, handed to the checks with the sysroot, tells the
    # others so. (CMAKE_IN_TRY_COMPILE is not yet set where a check reads it.)
    # The release, which has just asked, gives both with -D: the marker
    # counts for that configure alone, so the next one asks again.
    if(NOT NIMI_SYSROOT_ASKED)
        execute_process(COMMAND ${NIMI_FORMATS} sysroot ${machine}
            OUTPUT_VARIABLE nimi_newest OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        if(NIMI_SYSROOT AND NOT NIMI_SYSROOT STREQUAL nimi_newest)
            message(FATAL_ERROR "nimi: the apt lists have newer packages for ${machine} than this"
                " build tree was made with (${NIMI_SYSROOT}): make a fresh build tree")
        endif()
        set(NIMI_SYSROOT ${nimi_newest} CACHE INTERNAL "The sysroot nimi is built against")
    endif()
    unset(NIMI_SYSROOT_ASKED CACHE)
    set(NIMI_SYSROOT_ASKED ON)
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMI_SYSROOT NIMI_SYSROOT_ASKED)
    set(CMAKE_SYSROOT ${NIMI_SYSROOT})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
        OUTPUT_VARIABLE major OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(usr ${NIMI_SYSROOT}/usr)
    set(gcc ${usr}/lib/gcc/${triple}/${major})
    # The compiler's own include folders, the cross copies among them, are
    # left out (-nostdinc); the sysroot's are given in the order g++ keeps.
    # Its paths do not reach the binary.
    string(JOIN " " CMAKE_CXX_FLAGS_INIT -nostdinc
        -isystem ${usr}/include/c++/${major} -isystem ${usr}/include/${multiarch}/c++/${major}
        -isystem ${usr}/include/c++/${major}/backward -isystem ${gcc}/include
        -isystem ${usr}/include/${multiarch} -isystem ${usr}/include
        -ffile-prefix-map=${NIMI_SYSROOT}/=/)
    # Start files, libgcc, libstdc++ and the C library from the sysroot,
    # searched before the compiler's own folders.
    string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT -B${gcc}/ -B${usr}/lib/${multiarch}/)
    set(CMAKE_FIND_ROOT_PATH ${NIMI_SYSROOT})
else()
    set(CMAKE_FIND_ROOT_PATH /usr/${triple})
endif()

# Libraries and headers come from the sysroot, programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
