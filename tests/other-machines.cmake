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

function(nimi_other_machine_tests target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    nimi_target_cmake_args(${target} ${PROJECT_SOURCE_DIR} cmake_args)
    nimi_target_runner(${target} runner
        STATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.state PREPARE prepare STOP stop)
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
        if(stop)
            add_test(NAME ${target}.prefix-stop COMMAND ${stop})
            set_tests_properties(${target}.prefix-stop PROPERTIES FIXTURES_CLEANUP ${target})
        endif()
        # The runs on one prefix take turns: many wine processes at once on
        # a small machine only slow each other down.
        list(APPEND properties RESOURCE_LOCK ${target}.state)
    endif()
    gtest_discover_tests(nimi_tests NO_PRETTY_VALUES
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
        nimi_other_machine_tests(${target})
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
