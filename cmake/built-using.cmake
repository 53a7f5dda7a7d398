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
# A .deb whose field could not be given is removed: no half-made package is
# left behind (python3-debian missing, say).
execute_process(COMMAND ${CPACK_NIMI_FORMATS} built-using --components ${CPACK_NIMI_COMPONENTS}
    ${CPACK_PACKAGE_FILES} RESULT_VARIABLE failed)
if(failed)
    file(REMOVE ${CPACK_PACKAGE_FILES})
    message(FATAL_ERROR "cpack: the .deb's Built-Using could not be written (it needs Debian's"
        " python3-debian), so the package is removed: ${CPACK_PACKAGE_FILES}")
endif()
