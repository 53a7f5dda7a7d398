# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes every release artifact of the commit checked out, tests each, and
# writes them with SHA256SUMS and a build record (nimi-<version>.buildinfo)
# to build/dist/. Run at the project root:
#
#     cmake -P release/release.cmake
#     cmake -D SOURCE_ARCHIVE=nimi-<version>.tar.gz -P release/release.cmake
#     cmake -D ONLY=s390x -P release/release.cmake   # some machines: a partial release
#     cmake -D CHECKS=OFF -P release/release.cmake   # the artifacts made, not tested
#     cmake -D REBUILD=1 -D PREVIOUS=<its files> -P release/release.cmake  # for newer libraries
#
# ONLY (or NIMI_MACHINES) names rows of the machines table, by target or
# Debian architecture; such a release makes the source archive and those
# machines' files alone (the web page with the WebAssembly row), with the SHA256SUMS and
# build record of what it made, and says that it is partial.
#
# REBUILD=n makes the release of the same source again, for newer versions
# of what goes into the binaries: the .deb packages are <version>+bn, the
# .rpm packages Release n+1, each with a changelog entry of its own
# (release/source.cmake); the build record says so. It is a release of its
# own: every file that differs from the release's is named for
# <version>+bn; and it stops where no binary takes anything newer than the
# release before (PREVIOUS, its folder) had, unless REBUILD_SAME=ON.
#
# Only the source archive is made from the work tree (from HEAD, with git),
# or, in a tree unpacked from one, given; everything else is built from that
# archive, unpacked in build/release-work/, so a file missing from it fails
# the release. Every time stamp is clamped to SOURCE_DATE_EPOCH (the commit
# time of HEAD, which the archive keeps in its SOURCE_DATE_EPOCH file),
# archive members are sorted with fixed owners and modes, so the same commit
# built with the same packages gives the same bytes.
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(parts ${CMAKE_CURRENT_LIST_DIR})
include(${top}/cmake/machines.cmake)
include(${top}/cmake/runners.cmake)
include(${top}/cmake/test-filters.cmake)
include(${top}/cmake/tool-checks.cmake)
include(${top}/tests/one-byte.cmake)
set(scratch ${top}/build/release-work)
set(out ${scratch}/dist)  # becomes build/dist once all is made and tested
set(dist ${top}/build/dist)

# What every part reads: the folders above (top, parts, scratch, out, dist);
# from plan.cmake, the machines released (targets) and built (builds);
# from source.cmake, the version and its forms (version, release_version,
# deb_version, rpm_release), its time (epoch), the source archive unpacked
# (source, src), the public key (public_key) and the test program
# (nimi_tests); each artifact's name (NIMI_ARTIFACT_<kind>[_<target>]); the
# options given (CHECKS, REBUILD, REBUILD_EPOCH, LAGS, ...) and the keys
# signing.cmake checked (NIMI_SIGNING_KEY, NIMI_GPG_ENV, ...). Anything else
# a part takes is given to it as an argument.
include(${parts}/common.cmake)   # run(), pack_tar(), build(), test_program(), write_sbom()
include(${parts}/signing.cmake)  # the keys, kept from every child but the signing commands
include(${parts}/plan.cmake)     # the machines released and what they need
include(${parts}/source.cmake)   # the version, the source archive, the test program
include(${parts}/linux.cmake)    # release_linux(): the archive, the .deb and the .rpm
include(${parts}/windows.cmake)  # release_windows(): the zip
include(${parts}/wasi.cmake)     # release_wasi(): the module
include(${parts}/repositories.cmake) # the APT and RPM repositories, which records.cmake makes

# Every target of machines.json (or of ONLY), built, packed and tested.
foreach(target IN LISTS builds)
    nimi_target_cmake_args(${target} ${src} args)
    build(${target} ${args} ${sysroot_args_${target}} ${rebuild_args})
    if(target IN_LIST targets)
        if(NIMI_${target}_SYSTEM STREQUAL linux)
            release_linux(${target})
        elseif(NIMI_${target}_SYSTEM STREQUAL windows)
            release_windows(${target})
        else()
            release_wasi(${target})
        endif()
    endif()
endforeach()

# A rebuild with nothing newer in any binary than the release it follows
# stops here, before it is packed further or signed.
if(newer_args)
    execute_process(COMMAND ${NIMI_FORMATS} ${newer_args} --dist ${out} OUTPUT_VARIABLE said
        ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: ${said}")
    endif()
    message(STATUS "release: ${said}")
endif()

include(${parts}/oci.cmake)      # the container image of the Linux machines
include(${parts}/web.cmake)      # the web page
nimi_sign_artifacts()            # the .rpm packages and nimi.exe, where keys are given
include(${parts}/records.cmake)  # release_records(): the SBOMs checked, the build record, SHA256SUMS
release_records(NEEDS ${needs} LINKS ${links} SYSROOTS ${sysroots} PARTIAL "${partial}")
