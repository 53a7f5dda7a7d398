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
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelogs of NEWS.md (formats/changelog.py), which stops where NEWS.md
# does not begin with this version.
foreach(form debian rpm)
    execute_process(COMMAND ${NIMI_FORMATS} changelog --form ${form}
            --news ${PROJECT_SOURCE_DIR}/NEWS.md "--maintainer=${NIMI_CONTACT}"
            --version ${PROJECT_VERSION} --out ${PROJECT_BINARY_DIR}/${form}-changelog
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "nimi: NEWS.md gives no changelog (see above)")
    endif()
endforeach()
file(RENAME ${PROJECT_BINARY_DIR}/debian-changelog ${PROJECT_BINARY_DIR}/changelog)

# The copyright file takes the licence text from LICENSE, in Debian's layout.
execute_process(COMMAND ${NIMI_FORMATS} licence-text ${PROJECT_SOURCE_DIR}/LICENSE
    OUTPUT_VARIABLE NIMI_LICENCE_TEXT COMMAND_ERROR_IS_FATAL ANY)
# What the binary holds of other projects is known once it is linked: this
# leaves its places in the template for formats/copyright.py to fill.
foreach(place NIMI_EMBEDDED NIMI_EMBEDDED_FILES NIMI_EMBEDDED_LICENCES)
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
add_custom_target(nimi_debian_docs ALL DEPENDS changelog.gz README.md.gz copyright)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The copyright file, which refers to Debian's common licences, goes into the
# .deb alone too; the .rpm marks the notices and licence texts as %license,
# and carries LICENSE where Fedora keeps licences.
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/README.md.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/nimi
    COMPONENT rpm EXCLUDE_FROM_ALL)
