#!/usr/bin/env bash
# Startup cost of one whole piped run of nimi, static against dynamic.
# Builds both variants (Release) under build/bench and prints, for each:
#   instructions  callgrind's count, which a busy machine does not change
#   writes        write calls to standard output (strace), one per flush
#   peak KiB      peak resident memory (/usr/bin/time)
# Needs cmake, valgrind, strace, GNU time and awk.
set -euo pipefail
cd "$(dirname "$0")/.."

reply='abc\n'
for variant in static dynamic; do
    flag=ON
    [ "$variant" = dynamic ] && flag=OFF
    cmake -S . -B "build/bench/$variant" -DCMAKE_BUILD_TYPE=Release -DNIMI_STATIC=$flag >/dev/null
    cmake --build "build/bench/$variant" >/dev/null
done

measure() {
    local program=$1 trace
    trace=$(mktemp)
    printf "$reply" | valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    printf "$reply" | strace -e trace=write -o "$trace" "$program" >/dev/null
    grep -c '^write(1,' "$trace"
    rm -f "$trace"
    printf "$reply" | /usr/bin/time -f '%M' "$program" 2>&1 >/dev/null
}

mapfile -t static < <(measure build/bench/static/nimi)
mapfile -t dynamic < <(measure build/bench/dynamic/nimi)

printf '%-15s %13s %7s %9s\n' variant instructions writes 'peak KiB'
printf '%-15s %13s %7s %9s\n' static "${static[@]}"
printf '%-15s %13s %7s %9s\n' dynamic "${dynamic[@]}"
awk -v s="${static[*]}" -v d="${dynamic[*]}" 'BEGIN {
    split(s, a); split(d, b)
    printf "%-15s %13.3f %7.2f %9.2f\n", "static/dynamic", a[1] / b[1], a[2] / b[2], a[3] / b[3]
}'
echo "targets for the default (static) build: at most 150000 instructions, 13 writes, under 1536 KiB"
