#!/bin/sh
# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Installs nimi from the folder this script is in into PREFIX (by default
# /usr/local): bin/nimi, its manual page in share/man/man1 and its documents
# in share/doc/nimi, readable by all whatever the umask. It writes
# PREFIX/share/doc/nimi/uninstall, which removes exactly that again: the
# files, and the folders this install made, none that were there before.
#     sudo ./install [PREFIX]
set -eu
umask 022
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:-/usr/local}
# The prefix and the folders above it that are not there yet (~/.local on a
# new account) are made now and removed last.
there=$prefix
while [ ! -d "$there" ]; do there=$(dirname "$there"); done
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
there=$(cd "$there" && pwd)
above=""
dir=$prefix
while [ "$dir" != "$there" ]; do
    above="$above '$dir'"
    dir=$(dirname "$dir")
done

# The folders, parents first; those made now are removed last.
made=""
for dir in bin share share/man share/man/man1 share/doc share/doc/nimi; do
    if [ ! -d "$prefix/$dir" ]; then
        mkdir -m 0755 "$prefix/$dir"
        made="'$prefix/$dir' $made"
    fi
done
files=""
cd "$here"
for file in bin/nimi share/man/man1/nimi.1.gz share/doc/nimi/*; do
    mode=0644
    [ "$file" = bin/nimi ] && mode=0755
    cp "$file" "$prefix/$file.new" && chmod "$mode" "$prefix/$file.new"
    mv -f "$prefix/$file.new" "$prefix/$file"
    files="$files '$prefix/$file'"
done
uninstall="$prefix/share/doc/nimi/uninstall"
cat >"$uninstall" <<END
#!/bin/sh
# Removes nimi as ./install put it into $prefix.
set -eu
rm -f$files '$uninstall'
for dir in $made$above; do rmdir "\$dir" 2>/dev/null || true; done
END
chmod 0755 "$uninstall"
echo "nimi is installed in $prefix; $uninstall removes it"
# A shell finds it, and man its manual page, once bin/ is on PATH.
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) echo "$prefix/bin is not on PATH: export PATH=\"$prefix/bin:\$PATH\" lets this shell" \
    "run nimi and man find its page (Debian's ~/.profile adds ~/.local/bin at login, once it is there)" ;;
esac
