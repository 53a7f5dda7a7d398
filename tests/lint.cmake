# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The checks of the source itself (label lint): licensing; formatting and
# clang-tidy over the program and the tests; pyflakes over the Python,
# shellcheck over the shell scripts and ESLint over the JavaScript.

# Every file states its copyright and licence.
find_program(NIMI_REUSE reuse)
if(NIMI_REUSE)
    add_test(NAME reuse.lint COMMAND ${CMAKE_COMMAND} -D REUSE=${NIMI_REUSE}
        -D SOURCE=${PROJECT_SOURCE_DIR} -D BUILD=${PROJECT_BINARY_DIR}
        -D DIR=${CMAKE_CURRENT_BINARY_DIR}/reuse -P ${CMAKE_CURRENT_SOURCE_DIR}/reuse.cmake)
    set_tests_properties(reuse.lint PROPERTIES LABELS lint)
else()
    nimi_skipped_test(reuse.lint PROGRAMS reuse LABELS lint)
endif()

# The Python (pyflakes) and the shell scripts (shellcheck), clean.
find_program(NIMI_PYFLAKES pyflakes3)
if(NIMI_PYFLAKES)
    add_test(NAME lint.python COMMAND ${NIMI_PYFLAKES} ${PROJECT_SOURCE_DIR}/formats
        ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(lint.python PROPERTIES LABELS lint)
else()
    nimi_skipped_test(lint.python PROGRAMS pyflakes3 LABELS lint)
endif()
file(GLOB shell_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/*.sh)
find_program(NIMI_SHELLCHECK shellcheck)
if(NIMI_SHELLCHECK)
    add_test(NAME lint.shell COMMAND ${NIMI_SHELLCHECK} ${shell_scripts} ${PROJECT_SOURCE_DIR}/.ci/run)
    set_tests_properties(lint.shell PROPERTIES LABELS lint)
else()
    nimi_skipped_test(lint.shell PROGRAMS shellcheck LABELS lint)
endif()

# The JavaScript (ESLint, pinned in package-lock.json, eslint.config.mjs).
set(eslint ${PROJECT_SOURCE_DIR}/node_modules/eslint/bin/eslint.js)
find_program(NIMI_NODE node)
if(NIMI_NODE AND EXISTS ${eslint})
    add_test(NAME lint.javascript COMMAND ${NIMI_NODE} ${eslint} web tests bench eslint.config.mjs
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(lint.javascript PROPERTIES LABELS lint)
else()
    nimi_skipped_test(lint.javascript REASON "ESLint is not installed: cmake -D ONLY=lint -P cmake/setup.cmake installs it"
        LABELS lint)
endif()

file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
file(GLOB test_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
set(sources ${PROJECT_SOURCE_DIR}/src/nimi.cpp ${test_sources})
find_program(NIMI_CLANG_FORMAT clang-format)
find_program(NIMI_CLANG_TIDY clang-tidy)
if(NIMI_CLANG_FORMAT)
    add_test(NAME format COMMAND ${NIMI_CLANG_FORMAT} --dry-run -Werror ${sources} ${test_headers})
    set_tests_properties(format PROPERTIES LABELS lint)
else()
    nimi_skipped_test(format PROGRAMS clang-format LABELS lint)
endif()
if(NIMI_CLANG_TIDY AND CMAKE_EXPORT_COMPILE_COMMANDS)
    foreach(source IN LISTS sources) # one test a file, so that they run in parallel
        cmake_path(GET source FILENAME file)
        add_test(NAME tidy.${file} COMMAND ${NIMI_CLANG_TIDY} --quiet -p ${PROJECT_BINARY_DIR} ${source})
        set_tests_properties(tidy.${file} PROPERTIES LABELS lint)
    endforeach()
elseif(NIMI_CLANG_TIDY)
    nimi_skipped_test(tidy REASON "CMAKE_EXPORT_COMPILE_COMMANDS is off" LABELS lint)
else()
    nimi_skipped_test(tidy PROGRAMS clang-tidy LABELS lint)
endif()
