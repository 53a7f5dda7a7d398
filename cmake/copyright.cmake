# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Writes the Debian copyright file once nimi is linked: TEMPLATE (the
# configured packaging/copyright.in) with NIMI_EMBEDDED, what the binary
# holds of other projects according to COMPONENTS (components.tsv): each part
# with its version, licence and the Debian source package it comes from.
#   -D TEMPLATE=... -D COMPONENTS=... -D LINKAGE=<static-pie|static|dynamic> -D OUT=...
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

# DEP-5's short names for the licences of the parts, and their License
# paragraphs: each text refers to /usr/share/common-licenses, which every
# Debian-family system has, or is given whole.
set(dep5_LGPL-2.1-or-later "LGPL-2.1+")
set(text_LGPL-2.1-or-later [[
 The GNU C Library is free software; you can redistribute it and/or
 modify it under the terms of the GNU Lesser General Public License as
 published by the Free Software Foundation; either version 2.1 of the
 License, or (at your option) any later version.
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in "/usr/share/common-licenses/LGPL-2.1".
Comment: The licence of the GNU C Library; some of its parts carry
 BSD-style notices as well, which its Debian package's copyright file holds.]])
set(dep5_GPL-3.0-or-later_WITH_GCC-exception-3.1 "GPL-3+ with GCC-3.1 exception")
set(text_GPL-3.0-or-later_WITH_GCC-exception-3.1 [[
 GCC's runtime libraries, libstdc++ and libgcc, are free software; you can
 redistribute them and/or modify them under the terms of the GNU General
 Public License as published by the Free Software Foundation; either
 version 3, or (at your option) any later version.
 .
 Under Section 7 of GPL version 3, you are granted additional permissions
 described in the GCC Runtime Library Exception, version 3.1, as published
 by the Free Software Foundation, which follows. It allows a program
 compiled with GCC, such as nimi, to be distributed under terms of its own
 choice.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".
 .
@GCC_EXCEPTION@]])

if(LINKAGE MATCHES "^static")
    string(CONCAT NIMI_EMBEDDED "The program usr/bin/nimi is linked statically, so that it is one\n"
        " self-contained file. Besides nimi's own code it holds parts of the projects\n"
        " below")
else()
    string(CONCAT NIMI_EMBEDDED "The program usr/bin/nimi is linked dynamically. Besides nimi's own\n"
        " code it holds the start-up code that its toolchain gives every program,\n"
        " from the projects below")
endif()
string(APPEND NIMI_EMBEDDED ", as the Debian packages of the machine that built it\n"
    " made them. Their sources are those of the Debian source packages named, at the\n"
    " versions named, which the command given fetches once apt's sources have a\n"
    " deb-src line; their licences follow.\n")
nimi_read_components(${COMPONENTS} parts _ unknown)
set(NIMI_EMBEDDED_FILES "")
set(NIMI_EMBEDDED_LICENCES "")
if(unknown)
    string(APPEND NIMI_EMBEDDED " .\n Which parts it holds could not be listed: ${unknown}\n"
        " belongs to no Debian package.")
else()
    set(licences Expat)
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        set(licence "${component_licence}")
        string(REPLACE " " "_" key "${licence}")
        if(DEFINED dep5_${key})
            set(licence "${dep5_${key}}")
            if(NOT licence IN_LIST licences)
                list(APPEND licences "${licence}")
                set(text "${text_${key}}")
                if(text MATCHES "@GCC_EXCEPTION@")
                    nimi_notice_text(gcc-exception ${component_package} ${component_source}
                        ${component_root} exception _)
                    string(REGEX REPLACE "\n$" "" exception "${exception}")
                    string(REGEX REPLACE "\n\n+" "\n.\n" exception "${exception}")
                    string(REPLACE "\n" "\n " exception " ${exception}")
                    string(REPLACE "@GCC_EXCEPTION@" "${exception}" text "${text}")
                endif()
                string(APPEND NIMI_EMBEDDED_LICENCES "\nLicense: ${licence}\n${text}\n")
            endif()
        endif()
        nimi_source_command(${component_package} ${component_source} ${component_source_version}
            ${component_root} fetch)
        string(APPEND NIMI_EMBEDDED " .\n ${NIMI_PART_${component_part}_TITLE}: ${licence};\n"
            " Debian package ${component_package} ${component_version}, from the source package\n"
            " ${component_source} ${component_source_version}; source: ${fetch}\n")
    endforeach()
    # The binary: nimi's code and the parts above.
    list(JOIN licences " and " licences)
    string(CONCAT NIMI_EMBEDDED_FILES "\nFiles: usr/bin/nimi\n"
        "Copyright: 2026 The nimi developers\n"
        " and the holders of the parts named in the Comment above, whom their Debian\n"
        " packages' copyright files list\n"
        "License: ${licences}\n")
endif()
string(REGEX REPLACE "\n$" "" NIMI_EMBEDDED "${NIMI_EMBEDDED}")
string(REGEX REPLACE "\n$" "" NIMI_EMBEDDED_FILES "${NIMI_EMBEDDED_FILES}")
string(REGEX REPLACE "\n$" "" NIMI_EMBEDDED_LICENCES "${NIMI_EMBEDDED_LICENCES}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
