# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Every target nimi is built for, and the Debian packages that building,
# testing and releasing it take on this machine, as machines.json at the
# top of the tree gives them: this reads that table for CMake, as
# formats/machines.py does for Python. The tests, the release command and
# the set-up script name no machine, runner or package of their own.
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

# The tests that every build is run against: the table of piped replies, and
# the random replies against the model; and the dialogues at a terminal.
set(NIMI_PIPED_CASES "Replies/Piped.*")
set(NIMI_PIPED_CASES_AND_MODEL "Replies/Piped.*:Model.*")
set(NIMI_TERMINAL_DIALOGUES "Terminal.*:Dialogues/*")

# The target that is this machine, whose programs run here as they are: the
# Linux row of dpkg's architecture, or without dpkg, of what uname -m says
# and of this machine's byte order (uname -m says mips64 of either), which
# the ELF header of /bin/sh gives (its sixth byte: 1 little-endian, 2 big).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE nimi_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE nimi_no_dpkg)
cmake_host_system_information(RESULT NIMI_HOST_CPU QUERY OS_PLATFORM)
set(nimi_byteorder "")
if(nimi_no_dpkg AND EXISTS /bin/sh)
    file(READ /bin/sh nimi_byteorder OFFSET 5 LIMIT 1 HEX)
    string(REPLACE 01 little nimi_byteorder "${nimi_byteorder}")
    string(REPLACE 02 big nimi_byteorder "${nimi_byteorder}")
endif()
set(NIMI_HOST_TARGET "")
foreach(target IN LISTS NIMI_TARGETS)
    if(NIMI_${target}_SYSTEM STREQUAL linux AND NOT NIMI_HOST_TARGET
            AND ((NOT nimi_no_dpkg AND NIMI_${target}_DEBARCH STREQUAL nimi_arch)
                OR (nimi_no_dpkg AND NIMI_${target}_UNAME STREQUAL NIMI_HOST_CPU
                    AND NIMI_${target}_BYTEORDER STREQUAL nimi_byteorder)))
        set(NIMI_HOST_TARGET ${target})
    endif()
endforeach()
unset(nimi_arch)
unset(nimi_no_dpkg)
unset(nimi_byteorder)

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

# The CMake arguments that configure the source in SOURCE for TARGET.
function(nimi_target_cmake_args target source out)
    if(target STREQUAL NIMI_HOST_TARGET)
        set(args "")
    elseif(NIMI_${target}_SYSTEM STREQUAL windows)
        set(args --toolchain ${source}/cmake/toolchains/mingw-w64-x86_64.cmake)
    elseif(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(args --toolchain ${source}/cmake/toolchains/wasi.cmake)
    else()
        set(args --toolchain ${source}/cmake/toolchains/linux-cross.cmake -DNIMI_MACHINE=${target})
    endif()
    set(${out} ${args} PARENT_SCOPE)
endfunction()

# The command that runs TARGET's programs here, put before the program: none
# for this machine, qemu-user for another Linux machine, Wine for Windows
# (quiet, and without the Mono and Gecko installers), with its prefix in the
# folder STATE, and Node's WASI for WebAssembly. PREPARE, where given, gets
# the command that makes the runner ready, and STOP the one that ends what
# PREPARE started: for Wine, the prefix with a wineserver that stays until
# STOP (tests/wine-server.sh says why).
function(nimi_target_runner target out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "STATE;PREPARE;STOP" "")
    set(runner "")
    set(prepare "")
    set(stop "")
    if(NIMI_${target}_SYSTEM STREQUAL windows)
        # Without address randomisation (setarch -R): now and then it puts a
        # mapping where Wine must map Windows' shared user data, at a fixed
        # address, and wine then exits 1 before the program starts ("failed
        # to map the shared user data: c0000018", hidden by WINEDEBUG=-all).
        set(wine_env env WINEPREFIX=${arg_STATE} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
            setarch -R)
        set(runner ${wine_env} wine)
        set(prepare ${wine_env} sh ${NIMI_TOP}/tests/wine-server.sh start)
        set(stop ${wine_env} sh ${NIMI_TOP}/tests/wine-server.sh stop)
    elseif(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(runner node --no-warnings ${NIMI_TOP}/packaging/nimi-wasi.mjs)
    elseif(NOT target STREQUAL NIMI_HOST_TARGET)
        set(runner ${NIMI_${target}_EMULATOR})
    endif()
    set(${out} ${runner} PARENT_SCOPE)
    if(arg_PREPARE)
        set(${arg_PREPARE} ${prepare} PARENT_SCOPE)
    endif()
    if(arg_STOP)
        set(${arg_STOP} ${stop} PARENT_SCOPE)
    endif()
endfunction()

# TARGET's program file name, and the test program's arguments for it.
function(nimi_target_program target program_out test_args_out)
    if(NIMI_${target}_SYSTEM STREQUAL windows)
        set(${program_out} nimi.exe PARENT_SCOPE)
        set(${test_args_out} --eol=crlf PARENT_SCOPE) # CR LF line ends, text mode's Ctrl-Z
    elseif(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(${program_out} nimi.wasm PARENT_SCOPE)
        set(${test_args_out} "" PARENT_SCOPE)
    else()
        set(${program_out} nimi PARENT_SCOPE)
        set(${test_args_out} "" PARENT_SCOPE)
    endif()
endfunction()

# The binutils of TARGET that read its binaries: OBJDUMP and READELF.
function(nimi_target_binutils target objdump_out readelf_out)
    if(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(${objdump_out} llvm-objdump-${NIMI_DEBIAN_llvm} PARENT_SCOPE)
        set(${readelf_out} "" PARENT_SCOPE)
    else()
        set(${objdump_out} ${NIMI_${target}_TRIPLE}-objdump PARENT_SCOPE)
        set(${readelf_out} ${NIMI_${target}_TRIPLE}-readelf PARENT_SCOPE)
    endif()
endfunction()

# The package:program pairs that each of the NAMES (groups of NIMI_GROUPS
# and targets) needs here.
function(nimi_needs out)
    set(needs "")
    foreach(name IN LISTS ARGN)
        if(NOT name STREQUAL NIMI_HOST_TARGET)
            list(APPEND needs ${NIMI_${name}_NEEDS})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES needs)
    set(${out} ${needs} PARENT_SCOPE)
endfunction()

# Of the package:program pairs in ARGN, "program (package)" for each program
# missing here, in OUT.
function(nimi_missing out)
    set(missing "")
    foreach(need IN LISTS ARGN)
        string(REPLACE ":" ";" need "${need}")
        list(GET need 0 package)
        list(LENGTH need parts)
        if(parts LESS 2)
            continue() # nothing to look for
        endif()
        list(GET need 1 program)
        if(program MATCHES "^/")
            if(NOT EXISTS ${program})
                list(APPEND missing "${program} (${package})")
            endif()
        else()
            string(MAKE_C_IDENTIFIER "NIMI_FOUND_${program}" found)
            find_program(${found} ${program})
            if(NOT ${found})
                list(APPEND missing "${program} (${package})")
            endif()
        endif()
    endforeach()
    set(${out} ${missing} PARENT_SCOPE)
endfunction()

# "program (package)" for PROGRAM, with the package of machines.json that
# brings it, in OUT.
function(nimi_package_of program out)
    set(all "")
    foreach(name IN LISTS NIMI_GROUPS NIMI_TARGETS)
        list(APPEND all ${NIMI_${name}_NEEDS})
    endforeach()
    list(FILTER all INCLUDE REGEX ":${program}$")
    list(TRANSFORM all REPLACE "^([^:]*):(.*)$" "\\2 (\\1)")
    set(named ${program})
    if(all)
        list(GET all 0 named)
    endif()
    set(${out} "${named}" PARENT_SCOPE)
endfunction()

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

# The packages installed here whose code goes into the binaries of the
# targets in ARGN, in OUT: for this machine, the packages of its SYSROOT;
# for another Linux machine with one, none (they are taken as files); else
# its LINKS.
function(nimi_links out)
    set(links "")
    foreach(target IN LISTS ARGN)
        if(target STREQUAL NIMI_HOST_TARGET)
            list(APPEND links ${NIMI_${target}_SYSROOT})
        elseif(NOT NIMI_${target}_SYSROOT)
            list(APPEND links ${NIMI_${target}_LINKS})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# Of the PACKAGES in ARGN (name or name:arch), those installed at an older
# version than the newest of the apt lists, as "name (installed V, newest
# W)" in OUT, and their names alone in NAMES_OUT (formats/apt_lists.py, on
# python3-apt).
function(nimi_stale out names_out)
    set(stale "")
    set(names "")
    if(ARGN)
        execute_process(COMMAND ${NIMI_FORMATS} stale ${ARGN}
            OUTPUT_VARIABLE stale OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        string(REPLACE "\n" ";" stale "${stale}")
        foreach(entry IN LISTS stale)
            string(REGEX REPLACE " .*" "" name "${entry}")
            list(APPEND names ${name})
        endforeach()
    endif()
    set(${out} "${stale}" PARENT_SCOPE)
    set(${names_out} "${names}" PARENT_SCOPE)
endfunction()
