# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# What other people's code went into a binary: the static archives and start
# files its link used, found in the linker's map, the Debian packages that own
# them (dpkg -S; for a file of a sysroot, in the sysroot's own dpkg database)
# and their source packages and versions (dpkg-query). One
# list per build, components.tsv, which the .deb's Built-Using field, the
# copyright file, the notices of each archive and the SBOM all read.
#
# Included by a project: nimi_list_components(TARGET) makes the list after
# each link of TARGET. Run with -P (-D MAP=... -D OUT=... -D BUILD=...
# -D COMPILER=... [-D SYSROOT=...]): makes the list from a map. Included by a -P script: the
# table of parts below, and nimi_read_components().
#
# components.tsv has a line per part and Debian package, fields split by tabs:
#   part  licence  package  version  architecture  source  source-version  root  files
# where root is the folder the package's files lie in: / for those installed
# here, or a sysroot.
# and a last line for the compiler, of part "compiler". Where a linked file
# belongs to no Debian package, it holds one line "# unknown<TAB><file>".

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

# The parts a binary may hold, by the file linked: an object's path, or an
# archive member's as "archive(member)" (first match wins). For each: the
# part, what it is called, its licence as an SPDX expression, its upstream
# project as the vendor:product of a CPE (or -), and the texts that travel
# with it: common:<name> for a licence of /usr/share/common-licenses,
# copyright for the Debian copyright file of its package (which holds its
# notices), gcc-exception for the GCC Runtime Library Exception taken from
# it, file:<path> for a file of another package of the same source.
set(NIMI_PARTS "")
function(nimi_part part pattern title licence cpe)
    set(NIMI_PARTS ${NIMI_PARTS} ${part} PARENT_SCOPE)
    set(NIMI_PART_${part}_PATTERN "${pattern}" PARENT_SCOPE)
    set(NIMI_PART_${part}_TITLE "${title}" PARENT_SCOPE)
    set(NIMI_PART_${part}_LICENCE "${licence}" PARENT_SCOPE)
    set(NIMI_PART_${part}_CPE "${cpe}" PARENT_SCOPE)
    set(NIMI_PART_${part}_TEXTS ${ARGN} PARENT_SCOPE)
endfunction()
set(gcc "GPL-3.0-or-later WITH GCC-exception-3.1")
# LLVM's code is under Apache-2.0 with its exception; code from before its
# relicensing is under the legacy NCSA licence too (LICENSE.TXT says both).
set(llvm "Apache-2.0 WITH LLVM-exception AND NCSA")
set(llvm_texts common:Apache-2.0 copyright file:/usr/lib/llvm-14/build/utils/lit/LICENSE.TXT)
set(mingw "-w64-mingw32/lib/")
nimi_part(winpthreads "${mingw}lib(win)?pthread\\.a\\("
    "winpthreads, the POSIX threads of mingw-w64" "MIT AND BSD-3-Clause" mingw-w64_project:mingw-w64
    copyright)
# David M. Gay's gdtoa, and the printf that uses it, under Lucent's notice.
nimi_part(gdtoa "${mingw}libmingwex\\.a\\(lib64_libmingwex_a-(dmisc|dtoa|g__fmt|g_[dfx]fmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|qnan|smisc|strtodg|strtodnrp|strtopx|sum|ulp|mingw_pformat)\\.o\\)$"
    "gdtoa, David M. Gay's number conversions in the mingw-w64 runtime" "dtoa"
    mingw-w64_project:mingw-w64 copyright)
nimi_part(mingw-w64 "${mingw}[^/]+\\.([ao]|a\\(.*\\))$"
    "the mingw-w64 runtime" "ZPL-2.1" mingw-w64_project:mingw-w64 copyright)
unset(mingw)
# wasi-libc: musl's C library above, cloudlibc's system calls below, and
# wasi-libc's own code and dlmalloc (CC0), as its Debian copyright file
# says of their folders; an archive member is known by its name.
set(wasi "/wasm32-wasi/libc\\.a\\(")
nimi_part(wasi-libc-cloudlibc "${wasi}(close|errno|fdatasync|fstat|fsync|ftruncate|lseek|openat|poll|pread|preadv|pwrite|pwritev|read|readv|sched_yield|write|writev|clock_gettime|nanosleep|getentropy)\\.o\\)$"
    "wasi-libc's system calls, from cloudlibc" "BSD-2-Clause" - copyright)
nimi_part(wasi-libc-own "${wasi}(__wasilibc_[a-z_]+|__main_[a-z_]+|__original_main|dlmalloc|sbrk|abort|isatty|environ|__environ|getcwd|preopens|chdir|posix|truncate|__errno_location)\\.o\\)$|/wasm32-wasi/crt1[a-z-]*\\.o$"
    "wasi-libc's own start-up and system interface, and dlmalloc" "CC0-1.0" - copyright)
nimi_part(wasi-libc "${wasi}|/wasm32-wasi/lib[a-z-]+\\.a\\("
    "wasi-libc's C library, from musl" "MIT" - copyright)
unset(wasi)
# Debian's libc++.a for WASI holds libc++abi's objects too.
nimi_part(libc++abi "/libc\\+\\+(abi)?\\.a\\((cxa_[a-z_]+|private_typeinfo|stdlib_new_delete|stdlib_typeinfo|stdlib_exception|stdlib_stdexcept|abort_message|fallback_malloc)\\.cpp\\.o\\)$|/libc\\+\\+abi\\.a\\("
    "libc++abi, LLVM's C++ ABI library" "${llvm}" llvm:llvm ${llvm_texts})
nimi_part(libc++ "/libc\\+\\+\\.a\\(" "libc++, LLVM's C++ library" "${llvm}" llvm:llvm ${llvm_texts})
nimi_part(compiler-rt "/libclang_rt\\.[^/]+\\.a\\(" "compiler-rt, LLVM's runtime library"
    "${llvm}" llvm:llvm ${llvm_texts})
nimi_part(libstdc++ "/lib(std|sup)c\\+\\+\\.a\\(" "libstdc++, the GNU C++ library" "${gcc}" gnu:gcc
    common:GPL-3 gcc-exception)
nimi_part(libssp "/libssp[a-z_]*\\.a\\(" "libssp, GCC's stack protector library" "${gcc}" gnu:gcc
    common:GPL-3 gcc-exception)
nimi_part(libgcc "/(libgcc(_eh)?\\.a\\(|libatomic\\.a\\(|crt(begin|end|fastmath)[^/]*\\.o$)|/gcc(-cross)?/.*/crt[in]\\.o$"
    "libgcc, GCC's low-level runtime library" "${gcc}" gnu:gcc common:GPL-3 gcc-exception)
nimi_part(glibc "/(lib[a-z_]+\\.a\\(|[a-zA-Z]*crt[1in]\\.o$)" "the GNU C Library (glibc)"
    "LGPL-2.1-or-later" gnu:glibc common:LGPL-2.1 copyright)
set(NIMI_PART_unknown_TITLE "a part nimi's table does not know")
set(NIMI_PART_unknown_LICENCE NOASSERTION)
set(NIMI_PART_unknown_CPE -)
unset(gcc)
unset(llvm)
unset(llvm_texts)

# The upstream version of a Debian VERSION, in OUT: without its epoch and
# its Debian revision (2.36-9+deb12u15 and 2.36-8cross1 give 2.36,
# 1:14.0.6-12 gives 14.0.6).
function(nimi_upstream_version version out)
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    string(REGEX REPLACE "-[^-]*$" "" version "${version}")
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Reads the list FILE: sets OUT to its lines of parts (each a list of the
# fields), COMPILER_OUT to the compiler's, and UNKNOWN_OUT to the file that
# belongs to no package, where one does.
function(nimi_read_components file out compiler_out unknown_out)
    file(STRINGS ${file} lines)
    set(parts "")
    set(compiler "")
    set(unknown "")
    foreach(line IN LISTS lines)
        string(REPLACE "\t" "|" line "${line}")
        if(line MATCHES "^# unknown\\|(.*)")
            set(unknown "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^compiler\\|")
            set(compiler "${line}")
        else()
            list(APPEND parts "${line}")
        endif()
    endforeach()
    set(${out} "${parts}" PARENT_SCOPE)
    set(${compiler_out} "${compiler}" PARENT_SCOPE)
    set(${unknown_out} "${unknown}" PARENT_SCOPE)
endfunction()

# The fields of ROW, one line of parts from nimi_read_components(), as
# component_part, _licence, _package, _version, _arch, _source,
# _source_version and _root in the caller's scope.
function(nimi_component_fields row)
    string(REPLACE "|" ";" fields "${row}")
    set(index 0)
    foreach(name part licence package version arch source source_version root)
        list(GET fields ${index} value)
        set(component_${name} "${value}" PARENT_SCOPE)
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    # The list is made after each link, from the map the linker writes.
    function(nimi_list_components target)
        set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        set(list ${CMAKE_CURRENT_BINARY_DIR}/components.tsv)
        target_link_options(${target} PRIVATE LINKER:-Map=${map})
        add_custom_command(OUTPUT ${list}
            COMMAND ${CMAKE_COMMAND} -D MAP=${map} -D OUT=${list} -D BUILD=${PROJECT_BINARY_DIR}
                -D COMPILER=${CMAKE_CXX_COMPILER} -D SYSROOT=${NIMI_SYSROOT}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            DEPENDS ${target}
            VERBATIM)
        add_custom_target(${target}_components ALL DEPENDS ${list})
    endfunction()
    return()
elseif(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    return() # included by another script, for the table and the reader
endif()

# The Debian package that owns FILE ("" where none does), and that package's
# version, architecture, source package, source version and root, as a list.
# A file of the sysroot is looked up in the sysroot's dpkg database.
function(owner_of file out)
    set(root /)
    set(query dpkg-query)
    if(SYSROOT)
        cmake_path(IS_PREFIX SYSROOT "${file}" NORMALIZE in_sysroot)
        if(in_sysroot)
            set(root ${SYSROOT})
            set(query dpkg-query --admindir=${SYSROOT}/var/lib/dpkg)
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${SYSROOT})
            set(file /${file})
        endif()
    endif()
    execute_process(COMMAND ${query} -S ${file} OUTPUT_VARIABLE owner
        ERROR_QUIET RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    set(package ${CMAKE_MATCH_1})
    execute_process(COMMAND ${query} -W
            "-f=\${Package}|\${Version}|\${Architecture}|\${source:Package}|\${source:Version}|${root}"
            ${package}
        OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "|" ";" fields "${fields}")
    set(${out} "${fields}" PARENT_SCOPE)
endfunction()

# The files the link used from outside the build: each archive member it
# took, as "archive(member)", and each object file it loaded (start files
# such as crt1.o). GNU ld's map lists the members as "archive(member)" lines
# and the objects as "LOAD object"; lld's (wasm-ld) names both before the
# sections they gave.
file(STRINGS ${MAP} lines REGEX "^(/[^(]+\\.a\\(|LOAD /.*\\.o$)| (/[^ (:]+\\.a\\(|/[^ (:]+\\.o:\\()")
set(linked_files "")
foreach(line IN LISTS lines)
    # (One test each: a failed MATCHES after a good one would clear its match.)
    set(member "")
    if(line MATCHES "^LOAD (/.*\\.o)$")
        set(linked "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^(/[^(]+\\.a)\\(([^)]+)\\)")
        set(linked "${CMAKE_MATCH_1}")
        set(member "(${CMAKE_MATCH_2})")
    elseif(line MATCHES " (/[^ (:]+\\.a)\\(([^)]+)\\)")
        set(linked "${CMAKE_MATCH_1}")
        set(member "(${CMAKE_MATCH_2})")
    elseif(line MATCHES " (/[^ (:]+\\.o):\\(")
        set(linked "${CMAKE_MATCH_1}")
    endif()
    if(linked)
        string(MAKE_C_IDENTIFIER "${linked}" lid)
        if(NOT DEFINED real_${lid})
            file(REAL_PATH "${linked}" real_${lid})
        endif()
        cmake_path(IS_PREFIX BUILD "${real_${lid}}" ours)
        if(NOT ours)
            list(APPEND linked_files "${real_${lid}}${member}")
        endif()
        set(linked "")
    endif()
endforeach()
list(REMOVE_DUPLICATES linked_files)
list(SORT linked_files)

# Each member's or object's part, and its file's owner, gathered by part
# and package; components.tsv lists the files (not their members). Without
# dpkg (not a Debian system) no file has an owner to name.
find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
    message(STATUS "nimi: no dpkg-query here: which packages the binary holds is not listed")
    file(WRITE ${OUT} "# unknown\t(no dpkg-query on the build machine)\n")
    return()
endif()
set(rows "")
foreach(entry IN LISTS linked_files)
    string(REGEX REPLACE "\\(.*$" "" path "${entry}")
    string(MAKE_C_IDENTIFIER "${path}" pid)
    if(NOT DEFINED owner_${pid})
        owner_of(${path} owner_${pid})
    endif()
    set(owner "${owner_${pid}}")
    if(NOT owner)
        message(NOTICE "nimi: ${path}, linked into the binary, belongs to no Debian package:"
            " no list of embedded components is made (for Built-Using, the notices, the SBOM)")
        file(WRITE ${OUT} "# unknown\t${path}\n")
        return()
    endif()
    set(part unknown)
    foreach(candidate IN LISTS NIMI_PARTS)
        if(entry MATCHES "${NIMI_PART_${candidate}_PATTERN}")
            set(part ${candidate})
            break()
        endif()
    endforeach()
    list(JOIN owner "\t" owner)
    set(key "${part}\t${NIMI_PART_${part}_LICENCE}\t${owner}")
    string(MAKE_C_IDENTIFIER "${key}" id)
    if(NOT DEFINED files_${id})
        list(APPEND rows "${key}")
    endif()
    if(NOT path IN_LIST files_${id})
        list(APPEND files_${id} ${path})
    endif()
endforeach()

set(text "")
foreach(key IN LISTS rows)
    string(MAKE_C_IDENTIFIER "${key}" id)
    list(JOIN files_${id} " " joined)
    string(APPEND text "${key}\t${joined}\n")
endforeach()

# The compiler that built it.
file(REAL_PATH ${COMPILER} compiler)
owner_of(${compiler} owner)
if(owner)
    list(JOIN owner "\t" owner)
    set(licence GPL-3.0-or-later) # GCC's
    if(owner MATCHES "^clang")
        set(licence "Apache-2.0 WITH LLVM-exception")
    endif()
    string(APPEND text "compiler\t${licence}\t${owner}\t${compiler}\n")
endif()
file(WRITE ${OUT} "${text}")
