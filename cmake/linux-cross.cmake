# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Cross-builds for one of the Linux machines of machines.cmake, named by its
# row or its Debian architecture, with Debian's cross compiler; its programs
# run under qemu-user:
#     cmake --toolchain cmake/linux-cross.cmake -DNIMI_MACHINE=aarch64 ...
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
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

# Libraries and headers come from the cross sysroot, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
