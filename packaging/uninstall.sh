#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Removes nimi as the archive's install put it into a prefix: installed as
# PREFIX/share/doc/nimi/uninstall, it reads the record beside it,
# installed.txt, as data. It removes each file named there whose SHA-256
# still matches, and keeps (and names) any that was changed since; then the
# folders the install made, each only where it is empty. A record line of
# any other form stops it before it removes anything.
#     sudo PREFIX/share/doc/nimi/uninstall
set -eu

fail() {
    printf 'uninstall: %s\n' "$1" >&2
    exit 1
}
# $(...) drops every trailing newline, which a folder's name may end in:
# each path is printed with a "." after it, which is then cut off.
physical() { # the physical path of the folder $1, in $path
    path=$(cd -P -- "$1" && pwd -P && echo .) || return 1
    path=${path%??}
}

path=$(dirname -- "$0" && echo .)
physical "${path%??}" || fail "cannot find the folder of this script"
docs=$path
physical "$docs/../../.." || fail "cannot find the prefix above $docs"
prefix=$path
if ! physical "$prefix/share/doc/nimi" || [ "$path" != "$docs" ]; then
    fail "$docs is not PREFIX/share/doc/nimi"
fi
record=$docs/installed.txt
if [ ! -f "$record" ] || [ -L "$record" ]; then
    fail "$record is missing: this is not an installed nimi"
fi
[ "$(tail -n 1 -- "$record")" = end ] || fail "$record is cut short; nothing removed"

# Every line checked before anything is removed.
number=0
while IFS= read -r line; do
    number=$((number + 1))
    case $line in
    "file "*)
        rest=${line#file }
        sum=${rest%% *}
        file=${rest#* }
        case $sum in *[!0-9a-f]*) file="" ;; esac
        [ ${#sum} -eq 64 ] || file=""
        case $file in
        bin/nimi | share/man/man1/nimi.1.gz) ok=yes ;;
        share/doc/nimi/[A-Za-z0-9]*)
            ok=yes
            case ${file#share/doc/nimi/} in */* | *[!A-Za-z0-9._-]* | installed.txt) ok=no ;; esac
            ;;
        *) ok=no ;;
        esac
        ;;
    "folder bin" | "folder share" | "folder share/man" | "folder share/man/man1" | \
        "folder share/doc" | "folder share/doc/nimi" | end) ok=yes ;;
    "above "*)
        ok=yes
        case ${line#above } in '' | *[!0-9]*) ok=no ;; esac
        ;;
    *) ok=no ;;
    esac
    [ "$ok" = yes ] || fail "line $number of $record is not one the install writes; nothing removed"
done <"$record"

# The files that still are as installed.
kept=""
while IFS= read -r line; do
    case $line in "file "*) ;; *) continue ;; esac
    rest=${line#file }
    want=${rest%% *}
    file=$prefix/${rest#* }
    if [ -L "$file" ]; then
        kept="$kept
  $file (a symbolic link now)"
    elif [ -f "$file" ]; then
        sum=$(sha256sum <"$file") || fail "cannot read $file"
        if [ "${sum%% *}" = "$want" ]; then
            rm -f "$file" || fail "cannot remove $file"
        else
            kept="$kept
  $file (changed since the install)"
        fi
    fi
done <"$record"

# Then the record, and the folders the install made, deepest first, where
# they are empty: rmdir removes no folder that holds anything.
folders=$(sed -n 's/^folder //p' "$record")
above=$(sed -n "/^above /{s///p;q}" "$record")
rm -f "$record"
for dir in $(printf '%s\n' "$folders" | sed '1!G;h;$!d'); do
    rmdir "$prefix/$dir" 2>/dev/null || true
done
dir=$prefix
while [ "${above:-0}" -gt 0 ] && rmdir "$dir" 2>/dev/null; do
    path=$(dirname -- "$dir" && echo .)
    dir=${path%??}
    above=$((above - 1))
done
if [ -n "$kept" ]; then
    printf 'uninstall: nimi is removed from %s, but for these files, kept:%s\n' "$prefix" "$kept" >&2
else
    printf 'nimi is removed from %s\n' "$prefix"
fi
