# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Every target nimi is built for, one row each, and the Debian packages that
# building, testing and releasing it take on this machine. The tests, the
# release command and the set-up script read this file and name no machine,
# runner or package of their own. Included by projects and by -P scripts.
#
# A row sets NIMI_<target>_SYSTEM (linux, windows or wasi), _CPU (as archive names
# give it), _TRIPLE, _DEBARCH, _RPMARCH, _EMULATOR (qemu-user, to run it on
# another machine), and appends it to NIMI_TARGETS. After the keyword NEEDS
# come the package:program pairs that a build for it takes on a machine of
# another kind; after SYSROOT, the Debian packages of its own architecture
# whose code goes into its binary, which a build elsewhere takes as files
# (cmake/sysroot.cmake) and a build on the machine itself from those
# installed; after LINKS, for a target that has no such packages, the
# packages installed here whose code goes into its binary. Both must be the
# newest that the apt lists hold: the set-up script updates them, the
# release refuses older ones.
set(NIMI_TARGETS "")
set(NIMI_TOP ${CMAKE_CURRENT_LIST_DIR}/..)
function(nimi_target target system cpu triple debarch rpmarch emulator)
    cmake_parse_arguments(PARSE_ARGV 7 row "" "" "NEEDS;SYSROOT;LINKS")
    set(NIMI_TARGETS ${NIMI_TARGETS} ${target} PARENT_SCOPE)
    foreach(field system cpu triple debarch rpmarch emulator)
        string(TOUPPER ${field} name)
        set(NIMI_${target}_${name} "${${field}}" PARENT_SCOPE)
    endforeach()
    foreach(field NEEDS SYSROOT LINKS)
        set(NIMI_${target}_${field} "${row_${field}}" PARENT_SCOPE)
    endforeach()
endfunction()

# What a static nimi for Linux holds: the C library, the kernel's headers it
# was built against, the C++ library and GCC's runtime, with gcc-12-base,
# whose copyright file the GCC runtime's packages refer to.
set(linux libc6-dev libc6 linux-libc-dev libstdc++-12-dev libgcc-12-dev gcc-12-base)
set(qemu qemu-user-static)
#           target  system  cpu     triple                debarch rpmarch emulator
nimi_target(x86_64  linux   x86_64  x86_64-linux-gnu      amd64   x86_64  qemu-x86_64-static
    NEEDS g++-x86-64-linux-gnu:x86_64-linux-gnu-g++ ${qemu}:qemu-x86_64-static SYSROOT ${linux})
nimi_target(aarch64 linux   aarch64 aarch64-linux-gnu     arm64   aarch64 qemu-aarch64-static
    NEEDS g++-aarch64-linux-gnu:aarch64-linux-gnu-g++ ${qemu}:qemu-aarch64-static SYSROOT ${linux})
nimi_target(armhf   linux   armhf   arm-linux-gnueabihf   armhf   armv7hl qemu-arm-static
    NEEDS g++-arm-linux-gnueabihf:arm-linux-gnueabihf-g++ ${qemu}:qemu-arm-static SYSROOT ${linux})
nimi_target(i686    linux   i686    i686-linux-gnu        i386    i686    qemu-i386-static
    NEEDS g++-i686-linux-gnu:i686-linux-gnu-g++ ${qemu}:qemu-i386-static SYSROOT ${linux})
nimi_target(ppc64el linux   ppc64le powerpc64le-linux-gnu ppc64el ppc64le qemu-ppc64le-static
    NEEDS g++-powerpc64le-linux-gnu:powerpc64le-linux-gnu-g++ ${qemu}:qemu-ppc64le-static
    SYSROOT ${linux})
nimi_target(s390x   linux   s390x   s390x-linux-gnu       s390x   s390x   qemu-s390x-static
    NEEDS g++-s390x-linux-gnu:s390x-linux-gnu-g++ ${qemu}:qemu-s390x-static SYSROOT ${linux})
# Debian 12 has no riscv64 port with security updates: the cross packages'
# copies of glibc 2.36-8 and GCC 12.2.0 are the freshest there are.
nimi_target(riscv64 linux   riscv64 riscv64-linux-gnu     riscv64 riscv64 qemu-riscv64-static
    NEEDS g++-riscv64-linux-gnu:riscv64-linux-gnu-g++ ${qemu}:qemu-riscv64-static
    LINKS libc6-dev-riscv64-cross linux-libc-dev-riscv64-cross libstdc++-12-dev-riscv64-cross
        libgcc-12-dev-riscv64-cross)
set(NIMI_riscv64_WARNING "its C library, glibc 2.36-8, gets no Debian 12 security updates")
nimi_target(windows windows x86_64  x86_64-w64-mingw32    ""      ""      ""
    NEEDS g++-mingw-w64-x86-64-posix:x86_64-w64-mingw32-g++-posix
        binutils-mingw-w64-x86-64:x86_64-w64-mingw32-objdump wine:wine wine64
    LINKS mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix)
nimi_target(wasm    wasi    wasm32  wasm32-wasi           ""      ""      ""
    NEEDS clang-14:clang++-14 lld:wasm-ld binaryen:wasm-opt llvm-14:llvm-objdump-14
        wasi-libc:/usr/lib/wasm32-wasi/libc.a
        libc++-14-dev-wasm32:/usr/lib/llvm-14/lib/wasm32-wasi/libc++.a
        libc++abi-14-dev-wasm32:/usr/lib/llvm-14/lib/wasm32-wasi/libc++abi.a
        libclang-rt-14-dev-wasm32:/usr/lib/llvm-14/lib/clang/14.0.6/lib/wasi/libclang_rt.builtins-wasm32.a
        llvm-14-tools:/usr/lib/llvm-14/build/utils/lit/LICENSE.TXT nodejs:node
    LINKS wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)
unset(linux)
unset(qemu)

# What this machine needs besides the targets, by job. "package:program"
# names a program (or, from /, a file) that shows the package is there.
set(NIMI_GROUPS build tests lint asan release signing rebuild bench web)
set(NIMI_build_NEEDS cmake:cmake ninja-build:ninja g++:g++ gzip:gzip)
# What makes and checks the packages and the SBOMs, for the tests and the release.
set(packaging dpkg:dpkg-deb lintian:lintian groff-base:groff git:git
    python3-debian:/usr/lib/python3/dist-packages/debian/copyright.py
    rpm:rpmbuild rpmlint:rpmlint cpio:cpio nodejs:node npm:npm
    libgtest-dev:/usr/include/gtest/gtest.h)
set(NIMI_tests_NEEDS ${packaging} valgrind:valgrind strace:strace locales:/usr/share/i18n/locales/fi_FI man-db:man
    file:file dpkg-dev:dpkg-shlibdeps) # the last two for a dynamic build's .deb
set(NIMI_lint_NEEDS clang-format:clang-format clang-tidy:clang-tidy reuse:reuse)
set(NIMI_asan_NEEDS clang:clang++ libclang-rt-14-dev)
set(NIMI_release_NEEDS ${packaging} tar:tar zip:zip unzip:unzip reuse:reuse)
unset(packaging)
set(NIMI_signing_NEEDS gnupg:gpg rpm:rpmsign osslsigncode:osslsigncode openssl:openssl)
# The web page: its manual page as HTML, and the browsers it is tested in,
# by their names for tests/web.mjs, each with its Debian package, which is
# its program too.
set(NIMI_BROWSERS chromium firefox)
set(NIMI_BROWSER_chromium chromium)
set(NIMI_BROWSER_firefox firefox-esr)
set(NIMI_web_NEEDS mandoc:mandoc)
foreach(browser IN LISTS NIMI_BROWSERS)
    list(APPEND NIMI_web_NEEDS ${NIMI_BROWSER_${browser}}:${NIMI_BROWSER_${browser}})
endforeach()
unset(browser)
# The start-up benchmark, bench/startup.sh.
set(NIMI_bench_NEEDS valgrind:valgrind strace:strace time:/usr/bin/time binutils:strip)
# A release made again in a fresh Debian 12 root, and compared.
# A signed release is compared with its unsigned rebuild once the
# signatures are taken off: rpm, osslsigncode and unzip do that.
set(NIMI_rebuild_NEEDS mmdebstrap:mmdebstrap uidmap:newuidmap diffoscope-minimal:diffoscope
    rpm:rpmsign osslsigncode:osslsigncode unzip:zipinfo)
# The Debian 12 archives that a fresh root's packages come from.
set(NIMI_DEBIAN_MIRRORS "deb http://deb.debian.org/debian bookworm main"
    "deb http://deb.debian.org/debian bookworm-updates main"
    "deb http://deb.debian.org/debian-security bookworm-security main")

# The tests that every build is run against: the table of piped replies, and
# the random replies against the model; and the dialogues at a terminal.
set(NIMI_PIPED_CASES "Replies/Piped.*")
set(NIMI_PIPED_CASES_AND_MODEL "Replies/Piped.*:Model.*")
set(NIMI_TERMINAL_DIALOGUES "Terminal.*:Dialogues/*")

# The target that is this machine, whose programs run here as they are.
cmake_host_system_information(RESULT NIMI_HOST_CPU QUERY OS_PLATFORM)
set(NIMI_HOST_TARGET "")
foreach(target IN LISTS NIMI_TARGETS)
    if(NIMI_${target}_SYSTEM STREQUAL linux AND NIMI_${target}_CPU STREQUAL NIMI_HOST_CPU)
        set(NIMI_HOST_TARGET ${target})
    endif()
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
            if(NIMI_${target}_DEBARCH)
                string(APPEND listed " (${NIMI_${target}_DEBARCH})")
            endif()
        endif()
    endforeach()
    set(found "")
    foreach(name IN LISTS names)
        set(match "")
        foreach(target IN LISTS rows)
            if(name STREQUAL target OR name STREQUAL "${NIMI_${target}_DEBARCH}")
                set(match ${target})
            endif()
        endforeach()
        if(NOT match)
            string(JOIN " " kind ${arg_SYSTEM} machine)
            message(FATAL_ERROR "nimi: no ${kind} is named '${name}'. The machines of"
                " cmake/machines.cmake, with their Debian architecture, which works too:${listed}")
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
        set(args --toolchain ${source}/cmake/mingw-w64-x86_64.cmake)
    elseif(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(args --toolchain ${source}/cmake/wasi.cmake)
    else()
        set(args --toolchain ${source}/cmake/linux-cross.cmake -DNIMI_MACHINE=${target})
    endif()
    set(${out} ${args} PARENT_SCOPE)
endfunction()

# The command that runs TARGET's programs here, put before the program: none
# for this machine, qemu-user for another Linux machine, Wine for Windows
# (quiet, and without the Mono and Gecko installers), with its prefix in the
# folder STATE, and Node's WASI for WebAssembly. PREPARE, where given, gets the command that makes the runner
# ready (for Wine, creating the prefix).
function(nimi_target_runner target out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "STATE;PREPARE" "")
    set(runner "")
    set(prepare "")
    if(NIMI_${target}_SYSTEM STREQUAL windows)
        set(runner env WINEPREFIX=${arg_STATE} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
        set(prepare ${runner} wineboot --init)
    elseif(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(runner node --no-warnings ${NIMI_TOP}/tests/wasi.mjs)
    elseif(NOT target STREQUAL NIMI_HOST_TARGET)
        set(runner ${NIMI_${target}_EMULATOR})
    endif()
    set(${out} ${runner} PARENT_SCOPE)
    if(arg_PREPARE)
        set(${arg_PREPARE} ${prepare} PARENT_SCOPE)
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
        set(${objdump_out} llvm-objdump-14 PARENT_SCOPE)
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

# "program (package)" for PROGRAM, with the package of machines.cmake that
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

# apt's installed and candidate versions of each package (name or
# name:arch) in ARGN, asked with one apt-cache policy for those not asked
# yet in this run of CMake and kept in global properties: each call reads
# every list, which takes seconds where apt keeps no binary cache.
function(nimi_apt_policy)
    get_property(native GLOBAL PROPERTY NIMI_APT_NATIVE)
    if(NOT native)
        execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set_property(GLOBAL PROPERTY NIMI_APT_NATIVE "${native}")
    endif()
    set(ask "")
    foreach(package IN LISTS ARGN)
        get_property(asked GLOBAL PROPERTY "NIMI_APT_ASKED ${package}" SET)
        if(NOT asked)
            list(APPEND ask ${package})
        endif()
    endforeach()
    if(NOT ask)
        return()
    endif()
    execute_process(COMMAND apt-cache policy ${ask} OUTPUT_VARIABLE policy ERROR_QUIET)
    # apt names a package of this machine's architecture without it.
    string(REGEX MATCHALL "[^ \n][^\n]*:\n  Installed: [^\n]+\n  Candidate: [^\n]+" entries "${policy}")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "^([^\n]+):\n  Installed: ([^\n]+)\n  Candidate: ([^\n]+)" _ "${entry}")
        set(name ${CMAKE_MATCH_1})
        set(versions "${CMAKE_MATCH_2};${CMAKE_MATCH_3}")
        if(NOT name MATCHES ":")
            set(name ${name}:${native})
        endif()
        set_property(GLOBAL PROPERTY "NIMI_APT ${name}" "${versions}")
    endforeach()
    foreach(package IN LISTS ask)
        set_property(GLOBAL PROPERTY "NIMI_APT_ASKED ${package}" ON)
    endforeach()
endfunction()

# The installed and candidate versions of PACKAGE (name or name:arch) in
# INSTALLED_OUT and CANDIDATE_OUT, "(none)" where apt has none.
function(nimi_apt_versions package installed_out candidate_out)
    nimi_apt_policy(${package})
    get_property(native GLOBAL PROPERTY NIMI_APT_NATIVE)
    if(NOT package MATCHES ":")
        set(package ${package}:${native})
    endif()
    get_property(versions GLOBAL PROPERTY "NIMI_APT ${package}")
    if(NOT versions)
        set(versions "(none);(none)")
    endif()
    list(GET versions 0 installed)
    list(GET versions 1 candidate)
    set(${installed_out} "${installed}" PARENT_SCOPE)
    set(${candidate_out} "${candidate}" PARENT_SCOPE)
endfunction()

# Of the PACKAGES in ARGN (name or name:arch), those installed at an older
# version than the newest of the apt lists, as "name (installed V, newest
# W)" in OUT, and their names alone in NAMES_OUT.
function(nimi_stale out names_out)
    set(stale "")
    set(names "")
    nimi_apt_policy(${ARGN})
    foreach(package IN LISTS ARGN)
        nimi_apt_versions(${package} installed candidate)
        if(NOT installed STREQUAL "(none)" AND NOT installed STREQUAL candidate)
            list(APPEND stale "${package} (installed ${installed}, newest ${candidate})")
            list(APPEND names ${package})
        endif()
    endforeach()
    set(${out} "${stale}" PARENT_SCOPE)
    set(${names_out} "${names}" PARENT_SCOPE)
endfunction()
