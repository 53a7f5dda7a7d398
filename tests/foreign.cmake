# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# nimi for every other target of machines.json: built into <target>/
# by ExternalProject with that target's toolchain, and tested there as
# <target>.* tests: the piped cases and the model, run by the target's runner
# (qemu-user, Wine, Node's WASI), the hardening read off the binary, and for
# a Linux machine with a sysroot, that what it links comes from there. A
# target whose tools are missing gets one skipped test that names them.
# NIMI_MACHINES chooses the targets, by name or Debian architecture: all by
# default, none where it is empty (this machine's nimi is always built).
set(NIMI_MACHINES "${NIMI_TARGETS}" CACHE STRING
    "The targets of machines.json to cross-build and test besides this machine (empty: none)")
nimi_targets_named("${NIMI_MACHINES}" machines)
include(ExternalProject)

# The web page around the module MODULE (built in BUILD), assembled in
# web/, and each browser of the web group driven at it (tests/web.mjs): its
# terminal's screen for each dialogue is the native nimi's at a
# pseudo-terminal. A missing browser is a skipped test that names it.
function(nimi_web_tests module build)
    set(site ${CMAKE_CURRENT_BINARY_DIR}/web)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/puppeteer-core)
        nimi_skipped_test(web REASON "the npm packages are not installed: run npm ci at the top")
        return()
    endif()
    nimi_missing(missing mandoc:mandoc)
    if(missing)
        nimi_skipped_test(web REASON "not installed: ${missing}")
        return()
    endif()
    add_test(NAME web.site COMMAND ${CMAKE_COMMAND} -D COMPONENTS=${build}/components.tsv
        -D MODULE=${module} -D MANUAL=${PROJECT_BINARY_DIR}/nimi.1 -D VERSION=${PROJECT_VERSION}
        -D OUT=${site} -P ${PROJECT_SOURCE_DIR}/cmake/web.cmake)
    set_tests_properties(web.site PROPERTIES FIXTURES_SETUP web)
    foreach(browser IN LISTS NIMI_BROWSERS)
        set(program ${NIMI_BROWSER_${browser}})
        find_program(NIMI_${browser} ${program})
        if(NIMI_${browser})
            add_test(NAME web.${browser} COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web.mjs ${site} ${browser}
                ${NIMI_${browser}} $<TARGET_FILE:nimi>)
            set_tests_properties(web.${browser} PROPERTIES FIXTURES_REQUIRED web LABELS web)
        else()
            nimi_skipped_test(web.${browser} PROGRAMS ${program} LABELS web)
        endif()
    endforeach()
endfunction()

function(nimi_foreign_tests target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    nimi_target_cmake_args(${target} ${PROJECT_SOURCE_DIR} cmake_args)
    nimi_target_runner(${target} runner
        STATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.state PREPARE prepare)
    nimi_target_program(${target} program test_args)
    nimi_target_binutils(${target} objdump readelf)
    nimi_target_tests(${target} filter)
    ExternalProject_Add(nimi_${target}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS ${cmake_args} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
        BUILD_ALWAYS ON
        INSTALL_COMMAND "")
    set(properties "")
    if(prepare)
        # The runner's first start, which makes Wine's prefix, takes a while.
        add_test(NAME ${target}.prefix COMMAND ${prepare})
        set_tests_properties(${target}.prefix PROPERTIES FIXTURES_SETUP ${target} TIMEOUT 600)
        set(properties FIXTURES_REQUIRED ${target})
    endif()
    gtest_discover_tests(nimi_tests
        TEST_PREFIX ${target}.
        TEST_FILTER ${filter}
        EXTRA_ARGS ${test_args} -- ${runner} ${dir}/${program}
        PROPERTIES ${gtest_skip} ${properties})
    nimi_hardening_test(${target}.hardening ${target} ${dir}/${program} ${dir} "${objdump}" "${readelf}")
    if(NOT NIMI_${target}_SYSTEM STREQUAL linux)
        add_test(NAME ${target}.notices COMMAND ${CMAKE_COMMAND} -D COMPONENTS=${dir}/components.tsv
            -D DIR=${dir}/notices-test -P ${CMAKE_CURRENT_SOURCE_DIR}/notices.cmake)
    endif()
    if(NIMI_${target}_SYSTEM STREQUAL wasi)
        nimi_web_tests(${dir}/${program} ${dir})
    endif()
    if(COMMAND nimi_sbom_test AND NIMI_${target}_SYSTEM STREQUAL linux)
        nimi_sbom_test(${target}.sbom ${target} ${dir} ${dir}/${program})
    endif()
    if(NIMI_${target}_SYSROOT)
        add_test(NAME ${target}.sysroot COMMAND ${NIMI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/sysroot.py
            ${dir}/components.tsv ${target})
    endif()
endfunction()

foreach(target IN LISTS machines)
    if(target STREQUAL NIMI_HOST_TARGET) # its nimi is the one built here
        continue()
    endif()
    nimi_needs(needs ${target})
    nimi_missing(missing ${needs})
    if(missing)
        list(JOIN missing ", " missing)
        nimi_skipped_test(${target} REASON "not installed: ${missing}")
    else()
        nimi_foreign_tests(${target})
    endif()
endforeach()

# The toolchain asks apt once a configure, not in each check CMake compiles,
# and still refuses a tree made with older packages: shown on the first
# machine chosen that has a sysroot (the toolchain is the same for all).
foreach(target IN LISTS machines)
    if(TARGET nimi_${target} AND NIMI_${target}_SYSROOT)
        add_test(NAME ${target}.configure COMMAND ${CMAKE_COMMAND} -D SOURCE=${PROJECT_SOURCE_DIR}
            -D TARGET=${target} -D DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}.configure
            -P ${CMAKE_CURRENT_SOURCE_DIR}/apt-once.cmake)
        break()
    endif()
endforeach()
