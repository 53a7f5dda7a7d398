#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Installs nimi from the folder this script is in into PREFIX (by default
# /usr/local): bin/nimi, its manual page in share/man/man1 and its documents
# in share/doc/nimi, readable by all whatever the umask.
#     sudo ./install [PREFIX]
#
# It replaces no file it did not install itself and none that dpkg or rpm
# owns, and writes through no symbolic link. Every file is copied first
# into a folder of this install's own, which mktemp makes new (mode 0700)
# in the folder the file goes to, and moved into place only once all are
# whole, so a failed step (a full disk) leaves what was there as it was,
# and no name planted beforehand (bin/nimi.nimi-new -> elsewhere, by one
# who may write bin/) is ever written to. Its record,
# share/doc/nimi/installed.txt, names each file with its SHA-256, the
# folders it made and how many folders above the prefix it made; the
# uninstall beside it reads that as data and removes only what still
# matches. The prefix is never put into shell text: any name a file system
# allows will do. One install into a prefix runs at a time; a second one
# at once stops before it looks at anything.
set -eu
umask 022

fail() {
    printf 'install: %s\n' "$1" >&2
    exit 1
}

# $(...) drops every trailing newline, which a folder's name may end in:
# each path below is printed with a "." after it, which is then cut off.
physical() { # the physical path of the folder $1, in $path
    path=$(cd -P -- "$1" && pwd -P && echo .) || return 1
    path=${path%??}
}
parent() { # the folder above $1, in $path
    path=$(dirname -- "$1" && echo .)
    path=${path%??}
}
sha256() { # the SHA-256 of the file $1, in $sum (read from stdin, so no name is quoted)
    sum=$(sha256sum <"$1") || return 1
    sum=${sum%% *}
}

here=$(dirname -- "$0" && echo .)
physical "${here%??}" || fail "cannot find the folder of this script"
here=$path
prefix=${1:-/usr/local}
[ -n "$prefix" ] || fail "the prefix is empty"

# One install into a prefix at a time: two at once would each see what the
# other has not made yet, and neither record would name it all. The lock is
# a folder made new in the temporary folder, named for the prefix's path.
case $prefix in /*) whole=$prefix ;; *) whole=$PWD/$prefix ;; esac
lock=$(printf '%s' "$whole" | sha256sum) || fail "cannot name the lock of $prefix"
lock=${TMPDIR:-/tmp}/.nimi-install-${lock%% *}
mkdir -m 0700 -- "$lock" 2>/dev/null ||
    fail "another install into $prefix is running (if none is, one was stopped: remove $lock)"
release_lock() { rmdir -- "$lock" 2>/dev/null || true; }
trap release_lock EXIT
trap 'exit 1' HUP INT TERM

# The prefix and the folders above it that are not there yet (~/.local on a
# new account) are made now and removed last; they are noted as a count of
# levels, which the uninstall climbs from the prefix.
there=$prefix
above=0
while [ ! -d "$there" ]; do
    case ${there##*/} in
    . | ..) fail "the prefix climbs through a folder that is not there: $prefix" ;;
    esac
    if [ -e "$there" ] || [ -L "$there" ]; then
        fail "not a folder: $there"
    fi
    parent "$there"
    there=$path
    above=$((above + 1))
done
folders="bin share share/man share/man/man1 share/doc share/doc/nimi"
record=share/doc/nimi/installed.txt

# What an earlier install here put in (an upgrade replaces it): the record
# is read line by line as data, and only lines of its grammar count.
owned="" # "<sum> <path>" lines of files that still match the record
old_above=0
old_folders=""
if [ "$above" -eq 0 ] && [ -f "$prefix/$record" ] && [ ! -L "$prefix/$record" ]; then
    while IFS= read -r line; do
        case $line in
        "file "*)
            rest=${line#file }
            want=${rest%% *}
            file=${rest#* }
            case $file in
            bin/nimi | share/man/man1/nimi.1.gz) ;;
            share/doc/nimi/[A-Za-z0-9]*)
                case ${file#share/doc/nimi/} in */* | *[!A-Za-z0-9._-]*) continue ;; esac
                ;;
            *) continue ;;
            esac
            if [ -f "$prefix/$file" ] && [ ! -L "$prefix/$file" ] && sha256 "$prefix/$file" &&
                [ "$sum" = "$want" ]; then
                owned="$owned$want $file
"
            fi
            ;;
        "folder "*)
            case " $folders " in *" ${line#folder } "*) old_folders="$old_folders ${line#folder }" ;; esac
            ;;
        "above "*)
            case ${line#above } in '' | *[!0-9]*) ;; *) old_above=${line#above } ;; esac
            ;;
        esac
    done <"$prefix/$record"
fi
ours() { # whether the file $1 under the prefix is one the earlier install left unchanged
    case $owned in *" $1
"*) return 0 ;; esac
    return 1
}

# The files, and what stops the install before anything is written.
cd -- "$here"
files=""
for file in bin/nimi share/man/man1/nimi.1.gz share/doc/nimi/*; do
    [ -f "$file" ] || fail "the archive lacks $file"
    case $file in
    share/doc/nimi/*)
        case ${file#share/doc/nimi/} in
        installed.txt | .* | */* | *[!A-Za-z0-9._-]*) fail "the archive holds a file of no install: $file" ;;
        esac
        ;;
    esac
    files="$files $file"
done
if [ "$above" -eq 0 ]; then
    physical "$prefix" || fail "cannot enter $prefix"
    prefix=$path
    refused=""
    me=$(id -u)
    for dir in . $folders; do
        # A folder others may write, and not this user's own, is one where
        # they could swap nimi for a program of theirs after the install.
        if [ -d "$prefix/$dir" ] && [ ! -L "$prefix/$dir" ] &&
            [ -n "$(find "$prefix/$dir/." -prune ! -user "$me" \( -perm -0020 -o -perm -0002 \) -print)" ]; then
            refused="$refused
  $prefix/$dir may be written by others, and is not yours"
        fi
        [ "$dir" != . ] || continue
        if [ -L "$prefix/$dir" ]; then
            refused="$refused
  $prefix/$dir is a symbolic link, which this install did not make"
        elif [ -e "$prefix/$dir" ] && [ ! -d "$prefix/$dir" ]; then
            refused="$refused
  $prefix/$dir is not a folder"
        fi
    done
    for file in $files $record; do
        target=$prefix/$file
        if [ -L "$target" ] || { [ -e "$target" ] && [ "$file" != "$record" ] && ! ours "$file"; }; then
            refused="$refused
  $target is not the one an earlier install of nimi put there"
        elif [ -e /var/lib/dpkg/info ] && grep -qxF -e "$target" -- /var/lib/dpkg/info/*.list 2>/dev/null; then
            refused="$refused
  $target belongs to a Debian package (dpkg -S)"
        elif command -v rpm >/dev/null && rpm -qf -- "$target" >/dev/null 2>&1; then
            refused="$refused
  $target belongs to an rpm package (rpm -qf)"
        fi
    done
    [ -z "$refused" ] || fail "nothing installed, for it would replace what it did not make, or others could:$refused
Move those away, or give another prefix: ./install PREFIX"
fi

# From here a failure removes what this run made: its temporary files, and
# the folders it made.
made=""    # folders made under the prefix, deepest first
made_above=0 # of the levels above, how many this run made (the topmost)
staged=""  # temporary files, "<staging folder>/<name>", one per line
stages=""  # the staging folders, one per line (each under the prefix, as
           # the files are: no name of the prefix's goes into a list)
finished=no
# Runs "$2..." in the staging folder $1 (under the prefix), entered once and
# checked to be this install's own (made by mktemp, so owned by this user),
# whatever is renamed around it meanwhile.
in_stage() {
    stage=$1
    shift
    (cd -P -- "$prefix/$stage" && [ -O . ] && "$@")
}
clean_up() {
    [ "$finished" = no ] || return 0
    printf '%s' "$staged" | while IFS= read -r temporary; do
        [ -z "$temporary" ] || in_stage "${temporary%/*}" rm -f -- "./${temporary##*/}" 2>/dev/null || true
    done
    printf '%s' "$stages" | while IFS= read -r stage; do
        [ -z "$stage" ] || rmdir -- "$prefix/$stage" 2>/dev/null || true
    done
    for dir in $made; do rmdir -- "$prefix/$dir" 2>/dev/null || true; done
    # The levels this run made, the topmost ones, deepest first.
    dir=$prefix
    n=0
    while [ "$n" -lt "$above" ]; do
        if [ "$n" -ge $((above - made_above)) ]; then
            rmdir -- "$dir" 2>/dev/null || break
        fi
        parent "$dir"
        dir=$path
        n=$((n + 1))
    done
}
trap 'clean_up; release_lock' EXIT

if [ "$above" -gt 0 ]; then
    # One level at a time from the top, each made new (mkdir, not -p):
    # where another install makes one first, this one stops and leaves the
    # prefix to that one, whose record then names every level.
    levels=$above
    while [ "$levels" -gt 0 ]; do
        dir=$prefix
        n=1
        while [ "$n" -lt "$levels" ]; do
            parent "$dir"
            dir=$path
            n=$((n + 1))
        done
        mkdir -- "$dir" || fail "cannot make $dir (is another install making this prefix?)"
        made_above=$((made_above + 1))
        levels=$((levels - 1))
    done
    physical "$prefix" || fail "cannot enter $prefix"
    prefix=$path
fi
for dir in $folders; do
    if [ ! -d "$prefix/$dir" ]; then
        mkdir -m 0755 -- "$prefix/$dir" || fail "cannot make $prefix/$dir"
        made="$dir $made"
    fi
done
# A staging folder of this install's own in each folder files go to.
for dir in bin share/man/man1 share/doc/nimi; do
    stage=$(mktemp -d -- "$prefix/$dir/.nimi-install.XXXXXX") || fail "cannot write in $prefix/$dir"
    stage=$dir/${stage##*/}
    stages="$stages$stage
"
    case $dir in
    bin) stage_bin=$stage ;;
    share/man/man1) stage_man=$stage ;;
    *) stage_doc=$stage ;;
    esac
done
stage_of() { # the staging folder of the file $1, in $stage
    case $1 in
    bin/*) stage=$stage_bin ;;
    share/man/man1/*) stage=$stage_man ;;
    *) stage=$stage_doc ;;
    esac
}
# Each file whole in its staging folder, with its sum.
lines=""
for file in $files; do
    mode=0644
    case $file in bin/nimi | share/doc/nimi/uninstall) mode=0755 ;; esac
    stage_of "$file"
    name=${file##*/}
    staged="$staged$stage/$name
"
    in_stage "$stage" cp -- "$here/$file" "./$name" || fail "cannot write $prefix/$file"
    in_stage "$stage" chmod "$mode" "./$name" || fail "cannot set the mode of $prefix/$file"
    in_stage "$stage" cmp -s -- "$here/$file" "./$name" || fail "$prefix/$file was not written whole"
    sha256 "$file" || fail "cannot read $file"
    lines="${lines}file $sum $file
"
done
# The record, with the folders made now and before, and "end" last, which
# tells a whole record from a cut one.
all_made=$made
for dir in $old_folders; do
    case " $all_made " in *" $dir "*) ;; *) all_made="$all_made $dir" ;; esac
done
[ "$above" -gt 0 ] || above=$old_above
staged="$staged$stage_doc/${record##*/}
"
write_record() {
    {
        printf '%s' "$lines"
        for dir in $folders; do # deepest last here; the uninstall takes them in reverse
            case " $all_made " in *" $dir "*) printf 'folder %s\n' "$dir" ;; esac
        done
        printf 'above %s\nend\n' "$above"
    } >"./${record##*/}" && [ "$(tail -n 1 -- "./${record##*/}")" = end ] && chmod 0644 "./${record##*/}"
}
in_stage "$stage_doc" write_record || fail "cannot write $prefix/$record"

# All is whole: into place, the record last.
for file in $files $record; do
    stage_of "$file"
    in_stage "$stage" mv -f -- "./${file##*/}" "$prefix/$file" || fail "cannot move $prefix/$file into place"
done
printf '%s' "$stages" | while IFS= read -r stage; do
    [ -z "$stage" ] || rmdir -- "$prefix/$stage" 2>/dev/null || true
done
finished=yes
# What the earlier install had and this one has not, where unchanged.
printf '%s' "$owned" | while IFS= read -r line; do
    file=${line#* }
    case " $files " in *" $file "*) ;; *) rm -f -- "$prefix/$file" ;; esac
done

printf 'nimi is installed in %s; %s removes it\n' "$prefix" "$prefix/share/doc/nimi/uninstall"
# A shell finds it, and man its manual page, once bin/ is on PATH.
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*)
    printf '%s\n' "$prefix/bin is not on PATH: export PATH=\"$prefix/bin:\$PATH\" lets this shell run nimi and man find its page"
    # Debian's skeleton ~/.profile puts ~/.local/bin on PATH at login where
    # the folder exists; root's ~/.profile and others have no such line.
    if [ "$prefix" = "${HOME-}/.local" ] && grep -qs '\.local/bin' "$HOME/.profile"; then
        printf '%s\n' "(your ~/.profile adds it at each login from now on)"
    fi
    ;;
esac
