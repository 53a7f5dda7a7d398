# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Writes the Debian copyright file once nimi is linked: TEMPLATE (the
# configured packaging/copyright.in) with NIMI_EMBEDDED, what the binary
# holds of other projects according to COMPONENTS (components.tsv): each part
# with its version, licence and the Debian source package it comes from.
#   -D TEMPLATE=... -D COMPONENTS=... -D LINKAGE=<static-pie|static|dynamic> -D OUT=...
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)

# DEP-5's short names for the licences of the parts.
set(dep5_LGPL-2.1-or-later "LGPL-2.1+")
set(dep5_GPL-3.0-or-later_WITH_GCC-exception-3.1 "GPL-3+ with GCC-3.1 exception")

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
    " versions named (apt-get source <package>=<version>); their licences follow.\n")
nimi_read_components(${COMPONENTS} parts _ unknown)
if(unknown)
    string(APPEND NIMI_EMBEDDED " .\n Which parts it holds could not be listed: ${unknown}\n"
        " belongs to no Debian package.")
else()
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        set(licence "${component_licence}")
        string(REPLACE " " "_" key "${licence}")
        if(DEFINED dep5_${key})
            set(licence "${dep5_${key}}")
        endif()
        string(APPEND NIMI_EMBEDDED " .\n ${NIMI_PART_${component_part}_TITLE}: ${licence};\n"
            " Debian package ${component_package} ${component_version}, from the source package\n"
            " ${component_source} ${component_source_version}\n")
    endforeach()
endif()
string(REGEX REPLACE "\n$" "" NIMI_EMBEDDED "${NIMI_EMBEDDED}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
