#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run inside the fresh root by tests/debhelper.py, in /nimi-dh, which holds
# the Debian source package: unpacked by dpkg-source, the build with no
# network, then lintian and what the checks read.
#     sh debhelper-inside.sh <version>
set -eu
version=$1
cd /nimi-dh
dpkg-source --extract "nimi_$version.dsc" >extract.log 2>&1
cd "nimi-$version"
status=0
unshare --net sh -c 'dpkg-buildpackage -b -uc -us' >../build.log 2>&1 || status=$?
echo $status >../build.status
[ $status = 0 ] || exit 0
cd ..
lintian --fail-on error,warning "nimi_${version}"_*.deb >lintian.log 2>&1 || echo $? >lintian.status
deb=$(ls "nimi_${version}"_*.deb)
dpkg-deb -f "$deb" Depends >depends.txt
dpkg-deb -x "$deb" unpacked
