# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The test program's filters: which of its tests each machine's build and
# each release artifact is run against.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

# The tests that every build is run against: the table of piped replies, and
# the random replies against the model; and the dialogues at a terminal.
set(NIMI_PIPED_CASES "Replies/Piped.*")
set(NIMI_PIPED_CASES_AND_MODEL "Replies/Piped.*:Model.*")
set(NIMI_TERMINAL_DIALOGUES "Terminal.*:Dialogues/*")

# The tests of the dev suite for TARGET's build, as a filter of the test
# program: the piped cases and the model; for WebAssembly, which a person may
# well start at a terminal under Node, the terminal dialogues too.
function(nimi_target_tests target out)
    if(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(${out} "${NIMI_PIPED_CASES_AND_MODEL}:${NIMI_TERMINAL_DIALOGUES}" PARENT_SCOPE)
    else()
        set(${out} ${NIMI_PIPED_CASES_AND_MODEL} PARENT_SCOPE)
    endif()
endfunction()

# The tests that the release runs against TARGET's artifact, as a filter of
# the test program: the piped cases and the model, but under Wine, where each
# start takes a while, the piped cases alone.
function(nimi_target_release_tests target out)
    if(NIMI_${target}_SYSTEM STREQUAL windows)
        set(${out} ${NIMI_PIPED_CASES} PARENT_SCOPE)
    else()
        set(${out} ${NIMI_PIPED_CASES_AND_MODEL} PARENT_SCOPE)
    endif()
endfunction()

