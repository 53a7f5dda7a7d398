# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The package versions of nimi VERSION, for the project's packaging and the
# release's file names. The first release of a version (REBUILD 0) is
# VERSION in the .deb and Release 1 in the .rpm; a rebuild of the same
# source for newer libraries, REBUILD n, takes Debian's form of a rebuild
# without source changes, VERSION+bn, and Release n+1, so that apt, dnf and
# zypper see each rebuild as newer than the one before.
include_guard(GLOBAL)

function(nimi_package_versions version rebuild deb_out rpm_release_out)
    if(NOT rebuild MATCHES "^(0|[1-9][0-9]?[0-9]?)$")
        message(FATAL_ERROR "nimi: REBUILD is a number from 0 to 999, not '${rebuild}'")
    endif()
    if(rebuild EQUAL 0)
        set(${deb_out} ${version} PARENT_SCOPE)
    else()
        set(${deb_out} ${version}+b${rebuild} PARENT_SCOPE)
    endif()
    math(EXPR release "${rebuild} + 1")
    set(${rpm_release_out} ${release} PARENT_SCOPE)
endfunction()
