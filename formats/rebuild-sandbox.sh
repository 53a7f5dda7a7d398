#!/bin/sh
# SPDX-FileCopyrightText: 2027 The nimi developers
# SPDX-License-Identifier: MIT
#
# Runs COMMAND in ROOT as a sandbox that the release's own code, which is
# not trusted, cannot leave: bubblewrap gives it a mount namespace of its
# own whose root is ROOT (pivot_root, the host's tree unmounted, so there is
# no folder above ROOT to climb to), a /proc of a process namespace of its
# own (no host process's root to go through), no network (a network
# namespace with a loopback alone), no capabilities, and no way to gain one
# (no_new_privs). MADE is the one folder of the host it sees, at /nimi-made,
# where it leaves what it made; formats/rebuild.py reads that as data.
#     rebuild-sandbox.sh <root> <made> <command> [<argument>...]
#
# It runs in a process namespace of its own whose /proc is mounted for it
# (unshare), for bubblewrap finds its sandbox's process by its number in
# /proc, and a hook of mmdebstrap's runs in a process namespace that the
# host's /proc does not show.
set -eu
root=$1 made=$2
shift 2
exec unshare --pid --fork --kill-child --mount-proc --propagation private bwrap --bind "$root" / --bind "$made" /nimi-made --proc /proc --dev /dev \
    --unshare-pid --unshare-net --unshare-ipc --unshare-uts --unshare-cgroup-try \
    --cap-drop ALL --new-session --die-with-parent --chdir / \
    --clearenv --setenv HOME /root --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin \
    --setenv LANG C.UTF-8 -- "$@"
