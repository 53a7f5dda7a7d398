#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The set-up's first step on a machine that has nothing but apt: installs
# CMake, which runs the set-up itself, then runs it with the arguments
# given, such as -D ONLY="build;tests". As root, or as a user who may use
# sudo:
#
#     sh cmake/setup.sh                        # everything
#     sh cmake/setup.sh -D ONLY="build;tests"  # some of it
set -eu
here=$(dirname -- "$0")
if ! command -v cmake >/dev/null 2>&1; then
    as_root=""
    [ "$(id -u)" = 0 ] || as_root=sudo
    echo "setup: installing cmake (which runs the rest of the set-up)"
    $as_root apt-get update -qq
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends cmake >/dev/null
fi
exec cmake "$@" -P "$here/setup.cmake"
