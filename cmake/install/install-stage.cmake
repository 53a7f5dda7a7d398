# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by the install before its first file (cmake/uninstall.cmake): the
# install rules that follow write into NIMI_INSTALL_STAGE, a folder of the
# build, in place of the prefix, which install-record.cmake then fills from
# there. An install with DESTDIR (a package's staging) goes straight on.
if("$ENV{DESTDIR}" STREQUAL "")
    # CMake reads a backslash in a path as a folder separator (and --prefix
    # loses trailing blanks): such a prefix would get other folders.
    if(CMAKE_INSTALL_PREFIX MATCHES "\\\\")
        message(FATAL_ERROR "install: nothing installed: CMake takes the backslash of the prefix"
            " ${CMAKE_INSTALL_PREFIX} for a folder separator; give one without (the archive's"
            " install script takes any)")
    endif()
    set(NIMI_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
    file(REMOVE_RECURSE "${NIMI_INSTALL_STAGE}")
    file(MAKE_DIRECTORY "${NIMI_INSTALL_STAGE}")
    set(CMAKE_INSTALL_PREFIX "${NIMI_INSTALL_STAGE}")
endif()
