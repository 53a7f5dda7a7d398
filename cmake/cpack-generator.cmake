# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Read by cpack for each package format (CPACK_PROJECT_CONFIG_FILE): the
# .deb takes every install and the `debian` component (its lintian override,
# the compressed README); the .rpm every install alone.
if(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_NIMI_BUILD};nimi;ALL;/")
endif()
