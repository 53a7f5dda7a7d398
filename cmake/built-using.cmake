# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by CPack once it has written the packages (CPACK_POST_BUILD_SCRIPTS):
# gives each .deb of a static nimi the Built-Using field that Debian asks of
# a package holding other packages' static code (formats/built_using.py).
cmake_minimum_required(VERSION 3.25)
if(NOT CPACK_GENERATOR STREQUAL DEB OR NOT CPACK_NIMI_LINKAGE MATCHES "^static")
    return() # a .deb's field; a dynamic nimi holds only the toolchain's start-up code
endif()
execute_process(COMMAND ${CPACK_NIMI_FORMATS} built-using --components ${CPACK_NIMI_COMPONENTS}
    ${CPACK_PACKAGE_FILES} COMMAND_ERROR_IS_FATAL ANY)
