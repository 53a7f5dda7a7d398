# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Read by cpack for each package format (CPACK_PROJECT_CONFIG_FILE): the
# .deb takes every install and the `debian` component (its lintian override,
# the copyright file, the compressed README); the .rpm every install and the
# `rpm` component (LICENSE in /usr/share/licenses/nimi), with what the link
# put into nimi (components.tsv) in its fields: License, the SPDX expression
# of all it holds; Provides, bundled(<part>) = <upstream version> for each
# part, as Fedora marks bundled code; and the licence texts and notices as
# %license files. cpack reads this with its own default policies: the
# project's are set here, so that its lists keep their empty entries
# without a warning for each.
cmake_policy(VERSION 3.25)
if(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_NIMI_BUILD};nimi;ALL;/" "${CPACK_NIMI_BUILD};nimi;rpm;/")
    set(NIMI_FORMATS ${CPACK_NIMI_FORMATS})
    include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)
    nimi_read_components(${CPACK_NIMI_COMPONENTS} parts _)
    set(licences MIT)
    set(provides "")
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        list(APPEND licences "${component_licence}")
        list(APPEND provides "bundled(${component_part}) = ${component_upstream}")
    endforeach()
    list(REMOVE_DUPLICATES licences)
    list(JOIN licences " AND " CPACK_RPM_PACKAGE_LICENSE)
    list(REMOVE_DUPLICATES provides)
    list(JOIN provides ", " CPACK_RPM_PACKAGE_PROVIDES)
    file(GLOB notices RELATIVE ${CPACK_NIMI_BUILD}/notices ${CPACK_NIMI_BUILD}/notices/*)
    list(TRANSFORM notices PREPEND "%license /usr/share/doc/nimi/")
    set(CPACK_RPM_USER_FILELIST ${notices} "%license /usr/share/licenses/nimi/LICENSE")
endif()
