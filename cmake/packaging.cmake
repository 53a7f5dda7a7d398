# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The .deb (a zip on Windows), made by CPack: `cd build && cpack -G DEB`.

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
set(CPACK_PACKAGE_CONTACT "${NIMI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console program that asks for your name in Finnish")
# Debian wants the description wrapped at 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
nimi shows three small arrays it keeps in memory (five integers, a short
text and a table of decimals), asks for your name in Finnish, reads one
word, shows it back and waits for two more characters before it exits.]])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(NIMI_DEBIAN_ARCH) # a cross build's, from its toolchain file
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NIMI_DEBIAN_ARCH})
endif()
set(CPACK_STRIP_FILES ON)
# Built-Using, from what the link put into nimi.
set(CPACK_NIMI_COMPONENTS ${PROJECT_BINARY_DIR}/components.tsv)
set(CPACK_NIMI_LINKAGE ${NIMI_LINKAGE})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/built-using.cmake)
if(NIMI_LINKAGE STREQUAL dynamic)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # Depends on the libraries it loads
endif()
# Every install, then the Debian-only component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};nimi;ALL;/" "${PROJECT_BINARY_DIR};nimi;debian;/")
# Folders made by the install get the same mode whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
# A source package never takes build output or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "${PROJECT_BINARY_DIR}/")
include(CPack)
