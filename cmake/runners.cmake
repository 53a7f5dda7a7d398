# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# How each machine of the table (cmake/machines.cmake) is built and run
# here, by its system (linux, windows, wasi): its toolchain file, the
# command that runs its programs (qemu-user, Wine, Node), its program's
# file name and the binutils that read it.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/this-machine.cmake)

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
