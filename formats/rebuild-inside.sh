#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run inside the fresh root by formats/rebuild-hook.sh, in two steps.
#
#     sh rebuild-inside.sh prepare <source archive> <version>
#
# In /nimi-rebuild, which holds the source archive and the lists
# formats/rebuild.py wrote: names.txt (the packages of the build record),
# wanted.txt (each as name[:arch]=version) and install.txt (those of this
# machine to install). Run in a chroot with the network, and no code of the
# release: notes which versions the registry no longer serves (unserved.txt),
# installs the packages (installed.txt), unpacks the archive, installs its
# npm packages from its lock file alone (no script of theirs runs, no
# configuration of the release is read), and makes the other machines'
# sysroots with the rebuild's own code from the release's machines.json.
#
#     sh rebuild-inside.sh release <source archive> <version> <machines, ;-separated> ["<number> <time>"] [partial]
#
# Run in formats/rebuild-sandbox.sh: no network, no capabilities, no way
# out of the root. Runs the release's set-up, which finds everything in,
# and the release from the unpacked archive, which makes the artifacts (of
# its machines alone, ONLY, for a partial release) without testing them
# again (CHECKS=OFF: a file that is the release's byte for byte was tested
# by the release) and reports the C library lags without stopping on them
# (LAGS=report); what it made goes to /nimi-made. The release runs under
# another umask, time zone, locale and job count than a release is usually
# made with, none of which may change a byte. A rebuild for newer libraries
# is given its number and time, as its build record says them.
set -eu
step=$1 archive=$2 version=$3
case $step in
prepare)
    cd /nimi-rebuild
    # shellcheck disable=SC2046 # one package name per word
    apt-cache madison $(cat names.txt) | sed 's/^ *\([^ ]*\) *| *\([^ ]*\) *|.*/\1=\2/' >served.txt
    while read -r wanted; do
        grep -qxF "$wanted" served.txt || echo "$wanted"
    done <wanted.txt >unserved.txt
    # shellcheck disable=SC2046
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(cat install.txt) >install.log
    dpkg-query -W -f='${Package} ${Version}\n' | sort >installed.txt
    # Unpacked under /build/, where dpkg records a build's path (Build-Path).
    mkdir -p /build
    tar -xzf "$archive" -C /build
    if [ -f "/build/nimi-$version/package-lock.json" ]; then
        mkdir npm
        cp "/build/nimi-$version/package.json" "/build/nimi-$version/package-lock.json" npm/
        (cd npm && npm ci --no-audit --no-fund --ignore-scripts --userconfig /dev/null) >>install.log
        mv npm/node_modules "/build/nimi-$version/"
    fi
    # The other machines' sysroots (sysroots.txt), made by the rebuild's own
    # code (trusted/formats) from the release's machines.json, where the
    # release's build takes them from (its cache, in /root/.cache/nimi).
    if [ -s sysroots.txt ]; then
        cp "/build/nimi-$version/machines.json" trusted/
        # shellcheck disable=SC2046 # one machine's name per word
        python3 trusted/formats sysroot $(cat sysroots.txt) >>install.log
    fi
    ;;
release)
    machines=$4 rebuild=${5:-} partial=${6:-}
    cd "/build/nimi-$version"
    cmake -D ONLY="build;release;web;$machines" -P cmake/setup.cmake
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
    # Copied as they are: links stay links, which formats/rebuild.py refuses.
    cp -R -P build/dist /nimi-made/dist
    ;;
*)
    echo "rebuild-inside: no step $step (prepare or release)" >&2
    exit 2
    ;;
esac
