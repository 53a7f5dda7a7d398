# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the release twice from clones of HEAD at paths of different length,
# the second under umask 002, and fails unless both build/dist/ folders are
# the same, byte for byte, and SHA256SUMS names every other file in them.
#   -D SOURCE=<the repository> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${DIR})
set(clones ${DIR}/a/nimi ${DIR}/second/nimi)
set(umasks 022 002)
foreach(clone umask IN ZIP_LISTS clones umasks)
    execute_process(COMMAND sh -c "umask ${umask} && git clone -q \"$1\" \"$2\"" sh ${SOURCE} ${clone}
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND sh -c "umask ${umask} && exec \"$1\" -P cmake/release.cmake" sh
            ${CMAKE_COMMAND}
        WORKING_DIRECTORY ${clone} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND sha256sum --check --strict SHA256SUMS
        WORKING_DIRECTORY ${clone}/build/dist OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB made RELATIVE ${clone}/build/dist ${clone}/build/dist/*)
    file(STRINGS ${clone}/build/dist/SHA256SUMS sums)
    list(TRANSFORM sums REPLACE "^[0-9a-f]+  " "")
    list(APPEND sums SHA256SUMS)
    list(SORT made)
    list(SORT sums)
    if(NOT made STREQUAL sums)
        message(FATAL_ERROR "SHA256SUMS names ${sums}, but build/dist/ holds ${made}")
    endif()
endforeach()

list(GET clones 0 first)
list(GET clones 1 second)
file(READ ${first}/build/dist/SHA256SUMS first_sums)
file(READ ${second}/build/dist/SHA256SUMS second_sums)
if(NOT first_sums STREQUAL second_sums)
    message(FATAL_ERROR "two releases of one commit differ:\n${first_sums}\n${second_sums}")
endif()
message(STATUS "both releases are the same:\n${first_sums}")
file(REMOVE_RECURSE ${DIR})
