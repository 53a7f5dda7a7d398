# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Builds nimi.wasm, a WebAssembly module for WASI preview 1, with Debian's
# clang (its major is machines.json's debian.llvm) and WASI sysroot
# (packages wasi-libc, libc++-N-dev-wasm32, libc++abi-N-dev-wasm32,
# libclang-rt-N-dev-wasm32; lld for wasm-ld, and binaryen, whose wasm-opt
# clang runs after the link to shrink the module).
# Runs under any WASI runtime: packaging/nimi-wasi.mjs on Node's node:wasi here.
set(CMAKE_SYSTEM_NAME Generic) # CMake 3.25 has no WASI platform; NIMI_WASI marks it
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(NIMI_WASI ON)

file(READ ${CMAKE_CURRENT_LIST_DIR}/../../machines.json nimi_wasi_table)
string(JSON nimi_wasi_llvm GET "${nimi_wasi_table}" debian llvm)
set(CMAKE_CXX_COMPILER clang++-${nimi_wasi_llvm})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-${nimi_wasi_llvm})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)

# Small, and stripped of names and producers, for a module fetched to run.
# (The cache entry, as CMake would put -O3 after an _INIT value.)
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "Flags of an optimised build: for size")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-Wl,--strip-all")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
