# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The manual page, nimi(1), with the version of project(), compressed as
# Debian wants it.
find_program(NIMI_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/man/nimi.1.in nimi.1 @ONLY)

# gzip -9n: the best compression, and no name or time stamp in the header.
add_custom_command(
    OUTPUT nimi.1.gz
    COMMAND ${NIMI_GZIP} -9nkf nimi.1
    DEPENDS ${PROJECT_BINARY_DIR}/nimi.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
add_custom_target(nimi_manual ALL DEPENDS nimi.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/nimi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
