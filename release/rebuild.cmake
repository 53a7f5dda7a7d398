# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Rebuilds a release from its source archive and build record, and compares
# every artifact with the release's:
#
#     cmake -D DIST=<release folder> [-D WORK=<scratch folder>] -P <trusted tree>/release/rebuild.cmake
#
# (-D REBUILT=<WORK>/out compares DIST with a rebuild made before, without
# making it again.)
#
# This file and formats/ are the rebuild's own code, and must come from a
# nimi tree the user trusts, never from the release being checked, whose
# code could print any verdict: the release's source archive is only data
# here, unpacked and run in the fresh root alone. A tree inside DIST (the
# archive unpacked beside the release) is refused.
#
# It checks that the tools are there, and formats/rebuild.py does the rest:
# the release made again in a fresh Debian 12 root with the packages of its
# build record, and each file compared (see there).
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. REALPATH)
if(NOT DIST)
    message(FATAL_ERROR "rebuild: give the release folder: cmake -D DIST=<folder> -P <trusted tree>/release/rebuild.cmake")
endif()
get_filename_component(dist "${DIST}" REALPATH)
string(LENGTH "${dist}/" length)
string(SUBSTRING "${top}/" 0 ${length} start)
if(start STREQUAL "${dist}/")
    message(FATAL_ERROR "rebuild: ${CMAKE_CURRENT_LIST_FILE} is inside the release being checked"
        " (${DIST}): its verdict would be the release's own. Run the rebuild of a nimi tree you"
        " trust (README.md, \"Rebuild it yourself\").")
endif()
if(NOT WORK)
    set(WORK ${top}/build/rebuild)
endif()
include(${top}/cmake/machines.cmake)
include(${top}/cmake/tool-checks.cmake)
nimi_needs(needs rebuild)
nimi_missing(missing ${needs})
list(FILTER missing EXCLUDE REGEX "^diffoscope ") # it only explains a difference
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "rebuild: not installed: ${missing}.\n"
        "`cmake -D ONLY=rebuild -P cmake/setup.cmake` installs them.")
endif()
# Each path is handed on as one argument, whatever it holds (a ';' too,
# which an unquoted CMake variable would split into more arguments).
if(REBUILT)
    execute_process(COMMAND ${NIMI_FORMATS} rebuild "--dist=${DIST}" "--work=${WORK}" "--rebuilt=${REBUILT}"
        RESULT_VARIABLE failed)
else()
    execute_process(COMMAND ${NIMI_FORMATS} rebuild "--dist=${DIST}" "--work=${WORK}" RESULT_VARIABLE failed)
endif()
if(failed)
    message(FATAL_ERROR "rebuild: ${DIST} is not made again the same (see above)")
endif()
