# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by CPack once it has written the packages (CPACK_POST_BUILD_SCRIPTS):
# gives each .deb of a static nimi the Built-Using field that Debian asks of
# a package holding other packages' static code, with the source packages
# and versions of components.tsv. CPack has no variable for the field, so
# the control member is rewritten with dpkg-deb; the rest stays as CPack
# made it, and the time stamps follow SOURCE_DATE_EPOCH as CPack's do.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)
if(NOT CPACK_GENERATOR STREQUAL DEB OR NOT CPACK_NIMI_LINKAGE MATCHES "^static")
    return() # a .deb's field; a dynamic nimi holds only the toolchain's start-up code
endif()
nimi_read_components(${CPACK_NIMI_COMPONENTS} parts _ unknown)
if(unknown)
    message(WARNING "nimi: no Built-Using field: ${unknown} belongs to no Debian package")
    return()
endif()
set(sources "")
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    list(APPEND sources "${component_source} (= ${component_source_version})")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " built_using)

find_program(NIMI_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${NIMI_DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription:" "\nBuilt-Using: ${built_using}\nDescription:" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND ${NIMI_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${deb}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
