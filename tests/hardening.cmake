# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Checks the hardening of a built program by reading the binary itself.
#   ELF: -D PROGRAM=... -D READELF=... -D OBJDUMP=... -D BUILD=<its build folder>
#   PE:  -D PROGRAM=...exe -D OBJDUMP=<the MinGW-w64 objdump>
#   WebAssembly: -D PROGRAM=...wasm -D OBJDUMP=<llvm-objdump>
#   and -D TARGET=<its row of machines.json>
# The build folder's cache says how the program was linked; the machine's
# row, what its main must show (its canary call and landing pad).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/machines.cmake)

# Runs the command in ARGN; its standard output goes into the variable OUT.
function(output_of out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE said COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${said}" PARENT_SCOPE)
endfunction()

function(expect what pattern text)
    if(NOT text MATCHES "${pattern}")
        message(SEND_ERROR "${PROGRAM}: ${what}\n${text}")
    endif()
endfunction()

if(PROGRAM MATCHES "\\.wasm$")
    message(STATUS "${PROGRAM}: a WebAssembly module, for which the ELF checks mean nothing and are"
        " skipped: PIE and RELRO (its code is not in the memory it can write, and nothing is"
        " relocated at run time), a stack that cannot run code (its memory is never run), the"
        " stack canary (WASI has no __stack_chk_guard) and landing pads (the runtime checks the"
        " type of every indirect call)")
    # What is checked instead: stripped of names and producers, and small.
    output_of(out ${OBJDUMP} -h ${PROGRAM})
    if(out MATCHES "\n +[0-9]+ (name|producers|\\.debug[a-z_]*) ")
        message(SEND_ERROR "${PROGRAM}: is not stripped\n${out}")
    endif()
    file(SIZE ${PROGRAM} size)
    if(size GREATER 200000)
        message(SEND_ERROR "${PROGRAM}: ${size} bytes, more than 200 kB")
    endif()
    return()
elseif(PROGRAM MATCHES "\\.exe$")
    # ASLR with 64-bit entropy, and DEP.
    output_of(out ${OBJDUMP} -p ${PROGRAM})
    foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
        expect("lacks the DllCharacteristics flag ${flag}" "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${flag}\n" "${out}")
    endforeach()
    return()
endif()

load_cache(${BUILD} READ_WITH_PREFIX "" NIMI_LINKAGE)
output_of(headers ${READELF} -hlW ${PROGRAM})
if(NIMI_LINKAGE STREQUAL static-pie)
    expect("is not a position-independent executable" "Type: +DYN " "${headers}")
endif()
if(NIMI_LINKAGE MATCHES "^static" AND headers MATCHES "INTERP")
    message(SEND_ERROR "${PROGRAM}: asks for a program interpreter\n${headers}")
endif()
expect("has no read-only relocations (GNU_RELRO)" "\n +GNU_RELRO " "${headers}")
expect("has an executable stack" "\n +GNU_STACK +[^\n]* RW  " "${headers}")

# Relocations all done at start, where there are any to do.
output_of(out ${READELF} -dW ${PROGRAM})
if(NOT out MATCHES "no dynamic section")
    expect("does not bind at start (BIND_NOW)" "\\(FLAGS\\) +[^\n]*BIND_NOW" "${out}")
endif()

# GNU objdump, then llvm-objdump's way to disassemble one function.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=main ${PROGRAM}
    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
    output_of(out ${OBJDUMP} -d --no-show-raw-insn --disassemble-symbols=main ${PROGRAM})
endif()
# The call to the canary's failure path, as the row gives it where it is not
# <__stack_chk_fail> (on ppc64 a call to its local entry point, eight bytes
# in: <__stack_chk_fail+0x8>); and the landing pad main begins with, where
# the machine has one (endbr64; aarch64's paciasp signs the return address
# and is a BTI landing pad too).
# Where the call goes through the global offset table, as on MIPS (ld
# t9,...(gp); jalr t9), the code names no symbol: the row then says to look
# in main of the object file, whose relocation (R_MIPS_CALL16
# __stack_chk_fail) names it.
set(canary "<__stack_chk_fail[@>]")
if(NIMI_${TARGET}_CANARY)
    set(canary "${NIMI_${TARGET}_CANARY}")
endif()
set(code "${out}")
if(NIMI_${TARGET}_CANARY_IN STREQUAL object)
    file(GLOB_RECURSE objects ${BUILD}/CMakeFiles/nimi.dir/*.o)
    output_of(code ${OBJDUMP} -dr --no-show-raw-insn --disassemble=main ${objects})
endif()
expect("main has no stack canary (${canary})" "${canary}" "${code}")
if(NIMI_${TARGET}_LANDING)
    expect("main does not begin with ${NIMI_${TARGET}_LANDING}"
        "<main>:\n[^\n]*${NIMI_${TARGET}_LANDING}" "${out}")
endif()
