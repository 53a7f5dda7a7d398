#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Start-up cost of one whole piped run of nimi (reply "abc"), against a
# dynamic nimi, the floor (floor.c: the same bytes in two system calls, built
# with the same flags) and the same dialogue as a POSIX shell script.
# Builds under build/bench (Release) and prints, for each:
#   instructions  callgrind's count, which a busy machine does not change
#   writes        write calls to standard output (strace), one per flush
#   peak KiB      least peak resident memory of 5 runs (GNU time); a PIE
#                 lands at a random address, which moves the page count
#   stripped      size of the stripped binary in bytes
# then the figures against their targets. It reports; it never fails on them.
# glibc's start scans the environment (for its tunables), so every count
# grows with its size, the floor's as much as nimi's: the first figure is
# what nimi adds over the floor, with the caller's environment and with an
# empty one (env -i), which the environment does not move. The ratios to the
# floor and the shell, which it does move, follow for information.
# Needs cmake, valgrind, strace, GNU time, strip and awk. Where clang's WASI
# target and Node are there, it also times nimi.wasm under Node's WASI (the
# runner packaging/nimi-wasi.mjs) against the native binary, in wall-clock time: a
# JavaScript engine's start is no matter of instructions. Where mandoc, the npm
# packages and Chromium or Firefox are there, it also weighs the web page
# and times its load to the prompt (bench/web.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."

# The machines table names the tools (formats/, on Debian's Python).
formats=(/usr/bin/python3 formats)
have() {
    if [[ $1 == /* ]]; then [ -e "$1" ]; else command -v "$1" >/dev/null; fi
}

# Without one of its tools every figure would be empty or nought: stop and
# say which is missing (cmake -D ONLY=bench -P cmake/setup.cmake installs
# them).
mapfile -t tools < <("${formats[@]}" programs bench)
for tool in cmake "${tools[@]}" awk; do
    if ! have "$tool"; then
        echo "bench/startup.sh: $tool is missing; cmake -D ONLY=bench -P cmake/setup.cmake installs it" >&2
        exit 1
    fi
done
# The WebAssembly build, where its machine's tools are all there.
wasm_tools=yes
mapfile -t tools < <("${formats[@]}" programs wasm)
for tool in "${tools[@]}"; do
    have "$tool" || wasm_tools=""
done

build() {
    cmake -S "$1" -B "build/bench/$2" -DCMAKE_BUILD_TYPE=Release "${@:3}" >/dev/null
    cmake --build "build/bench/$2" >/dev/null
}
build . static -DNIMI_STATIC=ON
if [ -n "$wasm_tools" ]; then
    build . wasm --toolchain cmake/toolchains/wasi.cmake
fi
build . dynamic -DNIMI_STATIC=OFF
build bench floor

# callgrind's instruction count for one piped run of the command; with
# --bare first, in an empty environment.
valgrind=$(command -v valgrind)
instructions() {
    local bare=()
    if [ "$1" = --bare ]; then bare=(env -i) && shift; fi
    printf 'abc\n' | "${bare[@]}" "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$@" \
        2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

measure() {
    local trace kib least=
    trace=$(mktemp)
    instructions "$@"
    printf 'abc\n' | strace -e trace=write -o "$trace" "$@" >/dev/null
    grep -c '^write(1,' "$trace"
    for _ in 1 2 3 4 5; do
        kib=$(printf 'abc\n' | /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null)
        if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
    done
    echo "$least"
    if [ "$1" = sh ]; then
        echo -
    else
        strip -o "$trace" "$1" && stat -c %s "$trace"
    fi
    rm -f "$trace"
}

printf '%-16s %12s %7s %9s %10s\n' program instructions writes 'peak KiB' stripped
rows=()
for row in "nimi build/bench/static/nimi" "nimi-dynamic build/bench/dynamic/nimi" \
    "floor build/bench/floor/floor" "shell sh bench/dialogue.sh"; do
    read -r label command <<<"$row"
    # shellcheck disable=SC2086 # the command is meant to split
    mapfile -t figures < <(measure $command)
    printf '%-16s %12s %7s %9s %10s\n' "$label" "${figures[@]}"
    rows+=("${figures[*]}")
done

variables=$(env | wc -l)
echo "(run with $variables environment variables)"
bare_nimi=$(instructions --bare build/bench/static/nimi)
bare_floor=$(instructions --bare build/bench/floor/floor)
awk -v nimi="${rows[0]}" -v floor="${rows[2]}" -v shell="${rows[3]}" -v vars="$variables" \
    -v bare_nimi="$bare_nimi" -v bare_floor="$bare_floor" 'BEGIN {
    split(nimi, n); split(floor, f); split(shell, s)
    print ""
    printf "nimi against its targets:\n"
    printf "  instructions over the floor, %d variables %7d  (at most 100000)\n", vars, n[1] - f[1]
    printf "  instructions over the floor, env -i      %7d  (at most 100000)\n", bare_nimi - bare_floor
    printf "  writes                                   %7d  (13)\n", n[2]
    printf "  peak KiB                                 %7d  (at most 1200)\n", n[3]
    printf "  stripped MB                              %7.2f  (at most 1.5)\n", n[4] / 1e6
    print ""
    printf "for information, as the environment moves them:\n"
    printf "  instructions / floor                     %7.2f  (env -i: %.2f)\n", n[1] / f[1], bare_nimi / bare_floor
    printf "  instructions / shell                     %7.2f\n", n[1] / s[1]
}'

# Wall-clock microseconds per piped run of the command, the mean of 20.
per_run_us() {
    local start end
    start=$(date +%s%N)
    for _ in $(seq 20); do printf 'abc\n' | "$@" >/dev/null; done
    end=$(date +%s%N)
    echo $(((end - start) / 20000))
}
# How BINARY is linked, as its ELF headers say: with a dynamic loader, or
# static, position-independent or not.
linkage() {
    if readelf -lW "$1" | grep -q ' INTERP '; then
        echo dynamic
    elif readelf -hW "$1" | grep -q 'Type: *DYN'; then
        echo static PIE
    else
        echo static
    fi
}
if [ -e build/bench/wasm/nimi.wasm ]; then
    native=$(per_run_us build/bench/static/nimi)
    wasm=$(per_run_us node --no-warnings packaging/nimi-wasi.mjs build/bench/wasm/nimi.wasm)
    bare_node=$(per_run_us node -e 0) # Node's own start, which every WASI run pays
    echo
    echo "start-up, wall clock, mean of 20 piped runs:"
    awk -v native="$native" -v wasm="$wasm" -v bare="$bare_node" -v node="$(node --version)" \
        -v size="$(stat -c %s build/bench/wasm/nimi.wasm)" -v linkage="$(linkage build/bench/static/nimi)" 'BEGIN {
        printf "  %-38s %8.1f ms\n", "nimi (" linkage ")", native / 1000
        printf "  nimi.wasm under Node %-8s          %8.1f ms  (%.0fx; %d bytes)\n", node, wasm / 1000, wasm / native, size
        printf "  node -e 0                              %8.1f ms  (the module adds %.1f ms)\n", bare / 1000, (wasm - bare) / 1000
    }'
fi

# The web page around that module, where mandoc, the npm packages and a
# browser are there: its weight and its time from load to the prompt.
browsers=()
while read -r name program; do
    if have "$program"; then browsers+=("$name=$(command -v "$program")"); fi
done < <("${formats[@]}" browsers)
if [ -e build/bench/wasm/nimi.wasm ] && [ -e node_modules/puppeteer-core ] && command -v mandoc >/dev/null &&
    [ ${#browsers[@]} -gt 0 ]; then
    cmake -D COMPONENTS=build/bench/wasm/components.tsv -D MODULE=build/bench/wasm/nimi.wasm \
        -D MANUAL=build/bench/static/nimi.1 -D VERSION=bench -D OUT=build/bench/web -P cmake/web.cmake
    echo
    node bench/web.mjs build/bench/web "${browsers[@]}"
fi
