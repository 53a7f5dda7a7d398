# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The .deb and the .rpm (a zip on Windows), made by CPack from the same
# install rules: `cd build && cpack -G DEB` (the default) or `cpack -G RPM`.

# lintian's verdict on static linking, the one considered exception: a plain
# static binary raises statically-linked-binary, and a static PIE, an ELF
# shared object that needs no library, shared-library-lacks-prerequisites
# (and no other). The override goes into the .deb alone, through a component
# of its own.
set(lintian_tag_static statically-linked-binary)
set(lintian_tag_static-pie shared-library-lacks-prerequisites)
set(lintian_why_static-pie "# lintian takes a static PIE, which needs no library, for a shared library.\n")
if(lintian_tag_${NIMI_LINKAGE} AND NOT WIN32)
    file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides
        "# nimi is linked statically on purpose: one self-contained binary that\n"
        "# installs and runs on every Debian-family release of its architecture.\n"
        "${lintian_why_${NIMI_LINKAGE}}"
        "nimi: ${lintian_tag_${NIMI_LINKAGE}} [usr/bin/nimi]\n")
    install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME nimi
        COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME nimi)
set(CPACK_PACKAGE_CONTACT "${NIMI_CONTACT}")
set(CPACK_PACKAGE_VENDOR "The nimi developers")
# machines.json's project summary and description, whose lines Debian
# wants within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${NIMI_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${NIMI_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${NIMI_DEB_VERSION}) # (cmake/package-version.cmake)
# A rebuild (<version>+b<n>) is built from the source of <version>, as a
# binNMU is: its Source says so, and apt-get source finds that source.
if(NOT NIMI_DEB_VERSION STREQUAL PROJECT_VERSION)
    set(CPACK_DEBIAN_PACKAGE_SOURCE "nimi (${PROJECT_VERSION})")
endif()
if(NIMI_DEBIAN_ARCH) # a cross build's, from its toolchain file
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NIMI_DEBIAN_ARCH})
endif()
set(CPACK_STRIP_FILES ON)
# Built-Using, from what the link put into nimi.
set(CPACK_NIMI_COMPONENTS ${PROJECT_BINARY_DIR}/components.tsv)
set(CPACK_NIMI_LINKAGE ${NIMI_LINKAGE})
set(CPACK_NIMI_FORMATS ${NIMI_FORMATS})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/built-using.cmake)
if(NIMI_LINKAGE STREQUAL dynamic)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # Depends on the libraries it loads
endif()
# Every install, then the Debian-only component; cmake/cpack-generator.cmake
# leaves the latter out of the .rpm.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};nimi;ALL;/" "${PROJECT_BINARY_DIR};nimi;debian;/")
set(CPACK_NIMI_BUILD ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generator.cmake)

# The .rpm, for the Fedora, RHEL and openSUSE families: the same fields as
# the .deb, a %changelog from NEWS.md, nothing relocatable, none of the
# system's folders, and the binary as the .deb has it.
# License and Provides come from what the link put into nimi
# (cmake/cpack-generator.cmake).
set(CPACK_RPM_PACKAGE_RELEASE ${NIMI_RPM_RELEASE})
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The project's page, where it has one (machines.json's project).
if(NIMI_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NIMI_HOMEPAGE}")
    set(CPACK_RPM_PACKAGE_URL "${NIMI_HOMEPAGE}")
endif()
set(CPACK_PACKAGE_RELOCATABLE OFF) # else the package has Prefix: /usr
if(NIMI_RPM_ARCH) # a cross build's, from its toolchain file
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${NIMI_RPM_ARCH})
endif()
if(NOT NIMI_LINKAGE STREQUAL dynamic)
    set(CPACK_RPM_PACKAGE_AUTOREQ OFF) # a static binary needs no library
endif()
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man1 /usr/share/licenses)
if(NOT WIN32)
    set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
endif()
# rpmbuild would strip the binary again and split out debug data: keep it
# as CPack strips it for both packages. The rest makes the same bytes
# anywhere: SOURCE_DATE_EPOCH as the build time and clamp on file times, one
# build host's name, and a gzip payload.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${NIMI_CONTACT}
%define __strip /bin/true
%define __os_install_post %{nil}
%define debug_package %{nil}
%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _binary_payload w9.gzdio")
# Folders made by the install get the same mode whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
# A source package never takes build output, the repository or the npm
# packages that `npm ci` installs.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/node_modules/" "${PROJECT_BINARY_DIR}/")
include(CPack)
