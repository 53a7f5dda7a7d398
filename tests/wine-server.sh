#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Wine for the tests, in the prefix $WINEPREFIX:
#     sh tests/wine-server.sh start    # the prefix made, with a wineserver that stays
#     sh tests/wine-server.sh stop     # that wineserver and Wine's own processes ended
# A wineserver ends a few seconds after its last client, and one that is
# exiting just as the next of many parallel wine processes connects fails
# that process ("recvmsg: Connection reset by peer"); one that stays until
# stop cannot. Wine's own processes (services.exe and the like), which live
# as long as it does, are started here with no output of the caller's held
# open, so that no test waits on them.
set -eu
case ${1-} in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true # one left by a run that was stopped
    wineserver -p </dev/null >/dev/null 2>&1
    if ! wine wineboot --init </dev/null >"$WINEPREFIX.boot.log" 2>&1; then
        cat "$WINEPREFIX.boot.log" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k
    ;;
*)
    echo "usage: wine-server.sh start|stop" >&2
    exit 2
    ;;
esac
