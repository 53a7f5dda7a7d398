# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Checks what a cross build of nimi linked, by its components.tsv: every
# part from the packages of the machine's own sysroot, none from a -cross
# package, the C library and the C++ library among them, and each at the
# newest version that the apt lists hold now for that architecture.
#   -D COMPONENTS=<build>/components.tsv -D TARGET=<row of machines.cmake>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/components.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/sysroot.cmake)

nimi_read_components(${COMPONENTS} parts _ unknown)
if(unknown)
    message(FATAL_ERROR "${COMPONENTS}: ${unknown} belongs to no package")
endif()
set(linked "")
set(packages "")
set(versions "")
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    list(APPEND linked ${component_part})
    if(component_root STREQUAL "/" OR component_package MATCHES "-cross$")
        message(SEND_ERROR "${TARGET}: ${component_part} comes from ${component_package}"
            " ${component_version} in ${component_root}, not from the sysroot")
    endif()
    list(APPEND packages ${component_package}:${component_arch})
    list(APPEND versions ${component_version})
endforeach()
foreach(part glibc libstdc++ libgcc)
    if(NOT part IN_LIST linked)
        message(SEND_ERROR "${TARGET}: the components hold no ${part}: ${linked}")
    endif()
endforeach()
nimi_newest_versions(${TARGET} newest ${packages})
foreach(package version latest IN ZIP_LISTS packages versions newest)
    if(NOT version STREQUAL latest)
        message(SEND_ERROR "${TARGET}: linked ${package} ${version}, but the newest is ${latest}")
    endif()
endforeach()
