# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Every target nimi is built for, and the Debian packages that building,
# testing and releasing it take on this machine, as machines.json at the
# top of the tree gives them: this reads that table for CMake, as
# formats/machines.py does for Python, and finds rows by name. What is done
# with a row is beside it, one job a file: this machine's row
# (this-machine.cmake), how a row is built and run here by its system
# (runners.cmake), the test program's filters (test-filters.cmake), and the
# packages the jobs and rows need here (tool-checks.cmake). The builds, the
# tests, the release and the set-up take each row's values from these: a
# row is named elsewhere only in a check of one processor's own feature
# (aarch64's BTI note, release/linux.cmake) and in the toolchain files.
# Included by projects and by -P scripts.
#
# A row of "machines" sets NIMI_<target>_SYSTEM (linux, windows or wasi),
# _CPU (as archive names give it), _TRIPLE, _DEBARCH, _RPMARCH, _EMULATOR
# (qemu-user, to run it on another machine), _UNAME (what uname -m says on
# it), _BYTEORDER (little, unless the row says big), _LINKAGE and _KERNEL
# (how its release binary is linked, and the oldest Linux it runs on, as
# the README's machines table says), _CANARY and _LANDING (what the
# disassembly of main must show: the call to the stack canary's failure
# path, where it is not <__stack_chk_fail>, and the landing pad it begins
# with, where the machine has one), _CANARY_IN (object where that call
# shows only in the relocations of main's object file, not the binary's
# code), _WARNING (said by every release), and appends the target to
# NIMI_TARGETS. Its "needs" are the
# package:program pairs that a build for it takes on a machine of another
# kind; its "sysroot", the Debian packages of its own architecture whose
# code goes into its binary, which a build elsewhere takes as files
# (formats/sysroot.py) and a build on the machine itself from those
# installed; its "links", for a target that has no such packages, the
# packages installed here whose code goes into its binary. Both must be the
# newest that the apt lists hold: the set-up script updates them, the
# release refuses older ones.
#
# "groups" are what this machine needs besides the targets, by job, as
# package:program pairs (a program, or from /, a file, that shows the
# package is there): build; tests (with what makes and checks the
# packages); sbom (Node and npm, whose packages check the SBOMs); lint
# (with Node and npm, for ESLint);
# asan; release; signing (with createrepo_c for the RPM repository);
# rebuild (a release made again in a fresh Debian 12 root and compared: a
# signed release is compared with its unsigned rebuild once rpm,
# osslsigncode and unzip take the signatures off, and the repositories'
# indexes are made again, the RPM one by createrepo_c; and the reproducibility
# test's users of the repositories and the image, dnf, zypper and podman); bench (bench/startup.sh); web (the manual page as HTML, Node and
# npm, and the browsers). A group that needs npm:npm has the set-up run
# npm ci. "browsers" are those the web page is tested in, by their names
# for tests/web.mjs, each with its Debian package, which is its program
# too. "debian" is the Debian release the packages come from: its
# "release" and "suite", the "user_suites" whose fresh roots the tests
# install nimi into as its users would, and the "mirrors" a fresh root's
# packages come from, whose deb-src lines fetch the parts' sources. "project" is who answers for nimi ("contact", as "Name
# <address>": the packages' Maintainer and Packager, the copyright file,
# the changelogs and the SBOMs take it) and its public page ("homepage",
# empty while it has none: then no package or SBOM names a page). The
# contact is a placeholder of example.org until the project has an address,
# which the release warns of.
include_guard(GLOBAL)
set(NIMI_TOP ${CMAKE_CURRENT_LIST_DIR}/..)
# The formats package (formats/), as a command: Debian's Python, which has
# python3-apt and python3-debian, or the one given as NIMI_PYTHON.
if(NOT NIMI_PYTHON)
    set(NIMI_PYTHON /usr/bin/python3)
endif()
set(NIMI_FORMATS ${NIMI_PYTHON} ${NIMI_TOP}/formats)
if(NOT NIMI_MACHINES_TABLE) # (a test gives another)
    set(NIMI_MACHINES_TABLE ${NIMI_TOP}/machines.json)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMI_MACHINES_TABLE})
file(READ ${NIMI_MACHINES_TABLE} nimi_table)
# The names of the Debian release ({release}, {suite} and the toolchain
# majors {gcc} and {llvm}, the members of "debian") stand for their values
# in the rest of the table, as formats/machines.py reads it too.
foreach(nimi_name release suite gcc llvm)
    string(JSON nimi_value GET "${nimi_table}" debian ${nimi_name})
    string(REPLACE "{${nimi_name}}" "${nimi_value}" nimi_table "${nimi_table}")
    set(NIMI_DEBIAN_${nimi_name} ${nimi_value})
endforeach()

# The strings of the array at the path ARGN of the table, as a list in OUT.
function(nimi_table_list out)
    string(JSON type ERROR_VARIABLE missing TYPE "${nimi_table}" ${ARGN})
    set(items "")
    if(NOT missing)
        string(JSON count LENGTH "${nimi_table}" ${ARGN})
        if(count GREATER 0)
            math(EXPR last "${count} - 1")
            foreach(index RANGE ${last})
                string(JSON item GET "${nimi_table}" ${ARGN} ${index})
                list(APPEND items "${item}")
            endforeach()
        endif()
    endif()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The member names of the object at the path ARGN of the table, in OUT.
function(nimi_table_members out)
    string(JSON count LENGTH "${nimi_table}" ${ARGN})
    set(names "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON name MEMBER "${nimi_table}" ${ARGN} ${index})
            list(APPEND names ${name})
        endforeach()
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# What the table and its rows may hold; another member is a fault, not a
# field read as empty.
set(nimi_members machines artifacts groups browsers project sysroot debian)
set(nimi_row_members target system cpu triple debarch rpmarch oci emulator uname byteorder linkage kernel
    canary canary_in landing warning needs sysroot links)
nimi_table_members(nimi_found)
foreach(nimi_name IN LISTS nimi_found)
    if(NOT nimi_name IN_LIST nimi_members)
        list(JOIN nimi_members ", " nimi_shown)
        message(FATAL_ERROR "nimi: machines.json has a member '${nimi_name}', which nothing reads:"
            " it takes ${nimi_shown}")
    endif()
endforeach()
nimi_table_list(NIMI_DEFAULT_SYSROOT sysroot)
set(NIMI_TARGETS "")
string(JSON nimi_rows LENGTH "${nimi_table}" machines)
math(EXPR nimi_last "${nimi_rows} - 1")
foreach(nimi_row RANGE ${nimi_last})
    string(JSON nimi_target GET "${nimi_table}" machines ${nimi_row} target)
    list(APPEND NIMI_TARGETS ${nimi_target})
    nimi_table_members(nimi_found machines ${nimi_row})
    foreach(nimi_name IN LISTS nimi_found)
        if(NOT nimi_name IN_LIST nimi_row_members)
            list(JOIN nimi_row_members ", " nimi_shown)
            message(FATAL_ERROR "nimi: the row ${nimi_target} of machines.json has a member"
                " '${nimi_name}', which nothing reads: a row takes ${nimi_shown}")
        endif()
    endforeach()
    foreach(nimi_field system cpu triple debarch rpmarch emulator uname byteorder linkage kernel
            canary canary_in landing warning)
        string(JSON nimi_value ERROR_VARIABLE nimi_missing GET "${nimi_table}" machines ${nimi_row}
            ${nimi_field})
        if(nimi_missing)
            set(nimi_value "")
        endif()
        string(TOUPPER ${nimi_field} nimi_name)
        set(NIMI_${nimi_target}_${nimi_name} "${nimi_value}")
    endforeach()
    if(NOT NIMI_${nimi_target}_BYTEORDER)
        set(NIMI_${nimi_target}_BYTEORDER little)
    endif()
    foreach(nimi_field needs sysroot links)
        string(TOUPPER ${nimi_field} nimi_name)
        nimi_table_list(NIMI_${nimi_target}_${nimi_name} machines ${nimi_row} ${nimi_field})
    endforeach()
    # A Linux row's sysroot is the table's, unless it gives its own or
    # takes the packages installed here (links) instead.
    if(NIMI_${nimi_target}_SYSTEM STREQUAL linux AND NOT NIMI_${nimi_target}_SYSROOT
            AND NOT NIMI_${nimi_target}_LINKS)
        set(NIMI_${nimi_target}_SYSROOT ${NIMI_DEFAULT_SYSROOT})
    endif()
endforeach()
nimi_table_members(NIMI_GROUPS groups)
foreach(nimi_group IN LISTS NIMI_GROUPS)
    nimi_table_list(NIMI_${nimi_group}_NEEDS groups ${nimi_group})
endforeach()
nimi_table_members(NIMI_BROWSERS browsers)
foreach(nimi_browser IN LISTS NIMI_BROWSERS)
    string(JSON NIMI_BROWSER_${nimi_browser} GET "${nimi_table}" browsers ${nimi_browser})
    list(APPEND NIMI_web_NEEDS ${NIMI_BROWSER_${nimi_browser}}:${NIMI_BROWSER_${nimi_browser}})
endforeach()
string(JSON NIMI_CONTACT GET "${nimi_table}" project contact)
string(JSON NIMI_HOMEPAGE GET "${nimi_table}" project homepage)
# Where the release's repositories are published (apt/ and rpm/ below it):
# a local folder's file: address until the project has a home.
string(JSON NIMI_REPOSITORIES GET "${nimi_table}" project repositories)
string(JSON NIMI_SUMMARY GET "${nimi_table}" project summary)
nimi_table_list(NIMI_DESCRIPTION project description)
list(JOIN NIMI_DESCRIPTION "\n" NIMI_DESCRIPTION)
foreach(nimi_variable table rows last row target field value missing name group browser members
        row_members found shown)
    unset(nimi_${nimi_variable})
endforeach()

# The row of SYSTEM (linux, windows) named by NAME, its target or its Debian
# architecture, in OUT; stops, naming the rows it takes, where there is none.
function(nimi_target_named name system out)
    nimi_targets_named("${name}" target SYSTEM ${system})
    set(${out} ${target} PARENT_SCOPE)
endfunction()

# The rows named in the list NAMES, each by its target or its Debian
# architecture, in the table's order, in OUT; stops, naming the rows, at a
# name that is none of them. SYSTEM takes the rows of that system alone.
function(nimi_targets_named names out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" SYSTEM "")
    set(rows "")
    set(listed "")
    foreach(target IN LISTS NIMI_TARGETS)
        if(NOT arg_SYSTEM OR NIMI_${target}_SYSTEM STREQUAL arg_SYSTEM)
            list(APPEND rows ${target})
            string(APPEND listed " ${target}")
            set(others ${NIMI_${target}_DEBARCH} ${NIMI_${target}_CPU})
            list(REMOVE_ITEM others ${target})
            list(REMOVE_DUPLICATES others)
            if(others AND NOT NIMI_${target}_SYSTEM STREQUAL windows)
                list(JOIN others ", " others)
                string(APPEND listed " (${others})")
            endif()
        endif()
    endforeach()
    set(found "")
    foreach(name IN LISTS names)
        set(match "")
        foreach(target IN LISTS rows)
            # A row by its own name, its Debian architecture or its
            # processor (as the README's machines table names it); Windows
            # shares x86_64 with its Linux row, which that name means.
            if(name STREQUAL target OR name STREQUAL "${NIMI_${target}_DEBARCH}"
                    OR (name STREQUAL "${NIMI_${target}_CPU}" AND NOT NIMI_${target}_SYSTEM STREQUAL windows))
                set(match ${target})
            endif()
        endforeach()
        if(NOT match)
            string(JOIN " " kind ${arg_SYSTEM} machine)
            message(FATAL_ERROR "nimi: no ${kind} is named '${name}'. The machines of"
                " machines.json, with the other names that work too (Debian architecture,"
                " processor):${listed}")
        endif()
        list(APPEND found ${match})
    endforeach()
    set(chosen "")
    foreach(target IN LISTS rows)
        if(target IN_LIST found)
            list(APPEND chosen ${target})
        endif()
    endforeach()
    set(${out} "${chosen}" PARENT_SCOPE)
endfunction()

