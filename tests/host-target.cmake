# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Where there is no dpkg to name this machine's architecture, the machines
# table's row of what uname -m says and of this machine's byte order is
# still the machine the build tree was made for.
#   cmake -E env PATH=<a folder without dpkg> cmake -D EXPECTED=<row> -P host-target.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/this-machine.cmake)
if(NOT NIMI_HOST_TARGET STREQUAL EXPECTED)
    message(SEND_ERROR "without dpkg, this machine is taken for '${NIMI_HOST_TARGET}', not"
        " ${EXPECTED} (uname -m says ${NIMI_HOST_CPU})")
endif()
