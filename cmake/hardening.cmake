# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The hardening that Debian gives every binary, and how nimi is linked: the
# two stay together because the link (a static PIE, static, or dynamic as a
# PIE) is itself a protection, and its choice depends on the same checks.
# Each flag is tried on the toolchain first: an older or another toolchain
# (clang++, MinGW-w64, a Linux cross compiler) builds with the ones it takes.
#
# -fPIE and -pie are given by hand, not by POSITION_INDEPENDENT_CODE: CMake
# would add -pie to every link, and a static PIE links with -static-pie
# instead, a static binary with neither.
include(CheckSourceCompiles)
include(CheckLinkerFlag)

add_library(nimi_hardening INTERFACE)

# Adds FLAG to the compile options (COMPILE) or the link options (LINK) of
# nimi_hardening, where the toolchain takes it: where a program that has a
# local array (which a stack protector guards) compiles and links with it,
# and neither step warns. A compile alone would pass flags whose runtime the
# target lacks (WASI has no __stack_chk_guard), and a compiler or linker
# that only warns of a flag it ignores does not take it (g++ and clang++
# stop at one they do not know, or warn).
set(nimi_probe [[
#include <cstdio>
int main(int argc, char** argv)
{
    char line[64];
    std::snprintf(line, sizeof line, "%s", argv[0]);
    return line[argc % 2];
}
]])
# The checks run quietly: a flag for another processor fails on this one by
# design, and the flags not taken are said once, below.
function(nimi_harden_with step flag)
    string(MAKE_C_IDENTIFIER "NIMI_TAKES${flag}" takes)
    set(CMAKE_REQUIRED_QUIET ON)
    if(step STREQUAL COMPILE)
        set(CMAKE_REQUIRED_FLAGS "${flag}")
        check_source_compiles(CXX "${nimi_probe}" ${takes} FAIL_REGEX "[Ww]arning")
        if(${takes})
            target_compile_options(nimi_hardening INTERFACE ${flag})
        endif()
    else()
        set(CMAKE_REQUIRED_FLAGS -Wl,--fatal-warnings)
        check_linker_flag(CXX ${flag} ${takes})
        if(${takes})
            target_link_options(nimi_hardening INTERFACE ${flag})
        endif()
    endif()
    if(NOT ${takes})
        set_property(GLOBAL APPEND PROPERTY NIMI_HARDENING_NOT_TAKEN ${flag})
    endif()
endfunction()

nimi_harden_with(COMPILE -fPIE)                    # code that runs at any address
nimi_harden_with(COMPILE -fstack-protector-strong) # a canary in functions with arrays
nimi_harden_with(LINK -fstack-protector-strong)    # and its runtime, where it is a library
nimi_harden_with(COMPILE -fstack-clash-protection) # stack growth probed a page at a time
nimi_harden_with(COMPILE -fcf-protection=full)     # endbr64 landing pads (x86 only)
nimi_harden_with(COMPILE -mbranch-protection=standard) # return addresses signed (aarch64
# only), and BTI landing pads, which the kernel enforces only where every
# object linked has them: Debian 12's C library and libstdc++ do not.
nimi_harden_with(LINK LINKER:-z,relro,-z,now)      # relocations done at start, then read-only
nimi_harden_with(LINK LINKER:-z,noexecstack)       # a stack that cannot run code
nimi_harden_with(LINK LINKER:-z,pack-relative-relocs) # fewer relocations to do at start
nimi_harden_with(COMPILE -ffunction-sections)      # each function and object in a section
nimi_harden_with(COMPILE -fdata-sections)          # of its own, so that
nimi_harden_with(LINK LINKER:--gc-sections)        # the linker drops those nothing uses

# Buffer-size checks in calls to the C library where the compiler knows the
# size; they need the optimiser. nimi's own code makes no such call (its
# input and output go through the C++ streams), so today they add nothing
# to it: the flag is kept so that a call added later is checked.
target_compile_options(nimi_hardening INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)

# No build path lands in a binary, so that the same source builds the same
# bytes wherever it lies.
nimi_harden_with(COMPILE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

get_property(nimi_not_taken GLOBAL PROPERTY NIMI_HARDENING_NOT_TAKEN)
if(nimi_not_taken)
    list(JOIN nimi_not_taken " " nimi_shown)
    message(STATUS "nimi: flags this toolchain does not take, left out: ${nimi_shown}"
        " (as expected for a flag of another processor: -fcf-protection is x86's,"
        " -mbranch-protection 64-bit ARM's)")
endif()

# Links TARGET, as one self-contained file where STATIC is true: a static
# PIE where the toolchain links one (it lands at a random address), else
# static, else dynamic with a note. A dynamic link is a PIE where the linker
# takes -pie. Sets the variable LINKAGE, where given, to static-pie, static
# or dynamic. A static PIE is an ELF notion: MinGW-w64 takes the flag but
# links the C++ runtime as a DLL.
function(nimi_link target static)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" LINKAGE "")
    set(CMAKE_REQUIRED_FLAGS "-fPIE -Wl,--fatal-warnings")
    set(linkage dynamic)
    if(NIMI_WASI)
        # A WebAssembly module holds all its code; PIE and the rest are ELF's.
        set(linkage static)
    elseif(static)
        if(NOT WIN32)
            check_linker_flag(CXX -static-pie NIMI_CAN_LINK_STATIC_PIE)
        endif()
        check_linker_flag(CXX -static NIMI_CAN_LINK_STATIC)
        if(NIMI_CAN_LINK_STATIC_PIE)
            set(linkage static-pie)
        elseif(NIMI_CAN_LINK_STATIC)
            set(linkage static)
        else()
            message(STATUS "nimi: this toolchain cannot link statically; building nimi dynamically")
        endif()
    endif()
    if(linkage STREQUAL dynamic)
        check_linker_flag(CXX -pie NIMI_CAN_LINK_PIE)
        if(NIMI_CAN_LINK_PIE)
            target_link_options(${target} PRIVATE -pie)
        endif()
    elseif(NOT NIMI_WASI)
        target_link_options(${target} PRIVATE -${linkage})
    endif()
    if(arg_LINKAGE)
        set(${arg_LINKAGE} ${linkage} PARENT_SCOPE)
    endif()
endfunction()
