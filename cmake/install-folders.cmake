# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by the install before its first file (cmake/uninstall.cmake): of the
# folders NIMI_INSTALL_FOLDERS under the prefix, those not there yet, in
# NIMI_MADE_FOLDERS, for install-record.cmake. An install with DESTDIR (a
# package's staging) notes none.
set(NIMI_MADE_FOLDERS "")
if("$ENV{DESTDIR}" STREQUAL "")
    foreach(dir IN LISTS NIMI_INSTALL_FOLDERS)
        if(NOT IS_DIRECTORY ${CMAKE_INSTALL_PREFIX}/${dir})
            list(APPEND NIMI_MADE_FOLDERS ${CMAKE_INSTALL_PREFIX}/${dir})
        endif()
    endforeach()
    # The prefix too, and the folders above it, where the install makes them
    # (~/.local on a new account), removed last.
    set(dir ${CMAKE_INSTALL_PREFIX})
    while(dir AND NOT IS_DIRECTORY ${dir})
        list(APPEND NIMI_MADE_FOLDERS ${dir})
        set(was ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
        if(dir STREQUAL was)
            break()
        endif()
    endwhile()
endif()
