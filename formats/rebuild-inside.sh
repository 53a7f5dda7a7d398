#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run inside the fresh root by formats/rebuild.py, in /nimi-rebuild, which
# holds the source archive and the lists it wrote: names.txt (the packages
# of the build record), wanted.txt (each as name[:arch]=version) and
# install.txt (those of this machine to install). Notes which versions the
# registry no longer serves, installs the packages, runs the set-up for what
# else the release needs and the release from the unpacked archive, which
# makes the artifacts (of its machines alone, ONLY, for a partial release)
# without testing them again (CHECKS=OFF: a file that is
# the release's byte for byte was tested by the release) and reports the C
# library lags without stopping on them (LAGS=report). The release runs
# under another umask, time zone, locale and job count than a release is
# usually made with, none of which may change a byte. A rebuild for newer
# libraries is given its number and time, as its build record says them.
#     sh rebuild-inside.sh <source archive> <version> <machines, ;-separated> ["<number> <time>"] [partial]
set -eu
archive=$1 version=$2 machines=$3 rebuild=${4:-} partial=${5:-}
cd /nimi-rebuild
# shellcheck disable=SC2046 # one package name per word
apt-cache madison $(cat names.txt) | sed 's/^ *\([^ ]*\) *| *\([^ ]*\) *|.*/\1=\2/' >served.txt
while read -r wanted; do
    grep -qxF "$wanted" served.txt || echo "$wanted"
done <wanted.txt >unserved.txt
# shellcheck disable=SC2046
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(cat install.txt) >install.log
# Unpacked under /build/, where dpkg records a build's path (Build-Path).
mkdir -p /build
tar -xzf "$archive" -C /build
cd "/build/nimi-$version"
cmake -D ONLY="build;release;web;$machines" -P cmake/setup.cmake
dpkg-query -W -f='${Package} ${Version}\n' | sort >/nimi-rebuild/installed.txt
umask 002
# The release's own command: release/release.cmake, cmake/release.cmake in
# releases before 1.5.0.
command=release/release.cmake
[ -f "$command" ] || command=cmake/release.cmake
set --
# (A rebuild release made again: with the libraries its record names, not
# held against the release before it, which is not here.)
[ -z "$rebuild" ] || set -- -D "REBUILD=${rebuild% *}" -D "REBUILD_EPOCH=${rebuild#* }" -D REBUILD_SAME=ON
[ -z "$partial" ] || set -- "$@" -D "ONLY=$machines"
TZ=NIMI-13:45 LANG=C.UTF-8 LC_ALL=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=1 \
    cmake -D SOURCE_ARCHIVE="/nimi-rebuild/$archive" -D LAGS=report -D CHECKS=OFF "$@" -P "$command"
