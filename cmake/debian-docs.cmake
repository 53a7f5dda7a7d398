# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The files a Debian package carries in /usr/share/doc/nimi: the changelog,
# made from NEWS.md and compressed (in every install on a Unix system; the
# .rpm's %changelog is made beside it), and
# the machine-readable copyright file (in the .deb), made from LICENSE,
# packaging/copyright.in and what the link put into nimi, so that each text
# is written once.
find_program(NIMI_GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelogs of NEWS.md (formats/changelog.py), which stop the build
# where NEWS.md does not begin with this version; a rebuild's first entry
# names what the link put into nimi (components.tsv).
set(rebuild_entry "")
set(changelogs "")
set(version_debian ${NIMI_DEB_VERSION})
set(version_rpm ${PROJECT_VERSION}-${NIMI_RPM_RELEASE})
foreach(form debian rpm)
    if(NOT NIMI_REBUILD EQUAL 0)
        set(rebuild_entry --rebuild-version ${version_${form}} --rebuild-epoch ${NIMI_REBUILD_EPOCH}
            --components ${PROJECT_BINARY_DIR}/components.tsv)
    endif()
    list(APPEND changelogs COMMAND ${NIMI_FORMATS} changelog --form ${form}
        --news ${PROJECT_SOURCE_DIR}/NEWS.md "--maintainer=${NIMI_CONTACT}"
        --version ${PROJECT_VERSION} ${rebuild_entry} --out ${PROJECT_BINARY_DIR}/${form}-changelog)
endforeach()
add_custom_command(OUTPUT changelog rpm-changelog ${changelogs}
    COMMAND ${CMAKE_COMMAND} -E rename debian-changelog changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_BINARY_DIR}/components.tsv ${nimi_formats_sources}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)

# The copyright file takes the licence text from LICENSE, in Debian's layout.
execute_process(COMMAND ${NIMI_FORMATS} licence-text ${PROJECT_SOURCE_DIR}/LICENSE
    OUTPUT_VARIABLE NIMI_LICENCE_TEXT COMMAND_ERROR_IS_FATAL ANY)
# What the binary holds of other projects is known once it is linked: this
# leaves its places in the template for formats/copyright.py to fill.
foreach(place NIMI_EMBEDDED NIMI_EMBEDDED_WHOLE NIMI_EMBEDDED_LICENCES)
    set(${place} "@${place}@")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in copyright.in @ONLY)
add_custom_command(OUTPUT copyright
    COMMAND ${NIMI_FORMATS} copyright --template ${PROJECT_BINARY_DIR}/copyright.in
        --components ${PROJECT_BINARY_DIR}/components.tsv --linkage ${NIMI_LINKAGE}
        --out ${PROJECT_BINARY_DIR}/copyright
    DEPENDS ${PROJECT_BINARY_DIR}/copyright.in ${PROJECT_BINARY_DIR}/components.tsv
        ${nimi_formats_sources}
    VERBATIM)

# gzip -9n: the best compression, and no name or time stamp in the header.
# The README, which a Debian package carries compressed too, goes into the
# .deb alone (its `debian` component): an install from source or the
# tarball has the plain README.md beside it.
add_custom_command(
    OUTPUT changelog.gz README.md.gz
    COMMAND ${NIMI_GZIP} -9nkf changelog
    COMMAND ${NIMI_GZIP} -9nc ${PROJECT_SOURCE_DIR}/README.md > README.md.gz
    DEPENDS ${PROJECT_BINARY_DIR}/changelog ${PROJECT_SOURCE_DIR}/README.md
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
add_custom_target(nimi_debian_docs ALL DEPENDS changelog.gz rpm-changelog README.md.gz copyright)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The copyright file, which refers to Debian's common licences, goes into the
# .deb alone too; the .rpm marks the notices and licence texts as %license,
# and carries LICENSE where Fedora keeps licences.
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/README.md.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/nimi
    COMPONENT rpm EXCLUDE_FROM_ALL)
