#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# mmdebstrap's hooks for the rebuild (formats/rebuild.py), which copies this
# file into WORK/in as setup-hook and customize-hook: mmdebstrap runs it as
# a file, as the root of the rebuild's user namespace, with the new root's
# folder as its one argument. What else it needs it reads from the files
# beside it, and hands on as arguments: no value of the release is ever
# read as shell text.
#   setup-hook:     apt's preferences that pin the build record's packages
#   customize-hook: the release made again in the root (rebuild-inside.sh):
#                   its packages put in by Debian's tools in a chroot, with
#                   the network, before any code of the release runs; then
#                   the release itself in rebuild-sandbox.sh, which it cannot
#                   leave, and which sees of the host made/ beside in/ alone,
#                   where it leaves what it made. formats/rebuild.py reads
#                   that as data (a link anywhere in it, the folder itself
#                   too, stops the rebuild).
set -eu
root=$1
# (the "." keeps a folder name's own trailing newline from $(...))
into=$(dirname -- "$0" && echo .)
into=${into%??}
case ${0##*/} in
setup-hook)
    mkdir -p "$root/etc/apt/preferences.d" "$root/nimi-rebuild" "$root/var/cache/apt/archives"
    cp "$into/nimi-buildinfo.pref" "$root/etc/apt/preferences.d/"
    # The Debian packages this machine has downloaded already, so that apt
    # need not fetch them again: it takes a cached file only where it has
    # the size and checksum that the signed lists give, as for a download.
    find /var/cache/apt/archives -maxdepth 1 -type f -name '*.deb' \
        -exec cp -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
    ;;
customize-hook)
    archive=$(cat "$into/archive")
    version=$(cat "$into/version")
    machines=$(cat "$into/machines")
    rebuild=$(cat "$into/rebuild")
    partial=$(cat "$into/partial")
    for file in "$archive" inside.sh host-ca.crt names.txt wanted.txt install.txt sysroots.txt; do
        cp "$into/$file" "$root/nimi-rebuild/"
    done
    cp -R "$into/trusted" "$root/nimi-rebuild/"
    chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        NODE_EXTRA_CA_CERTS=/nimi-rebuild/host-ca.crt npm_config_cafile=/nimi-rebuild/host-ca.crt \
        sh /nimi-rebuild/inside.sh prepare "$archive" "$version"
    # Copied before the release's code runs, which could make them links.
    cp -P "$root/nimi-rebuild/unserved.txt" "$root/nimi-rebuild/installed.txt" "$into/../made/"
    "$into/sandbox" "$root" "$into/../made" \
        sh /nimi-rebuild/inside.sh release "$archive" "$version" "$machines" "$rebuild" "$partial"
    ;;
*)
    echo "rebuild-hook: run as setup-hook or customize-hook, not ${0##*/}" >&2
    exit 2
    ;;
esac
