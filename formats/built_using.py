# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The fields Debian asks of a package holding other packages' static
code, put into a .deb that CPack made: Built-Using (whose sources' licences
ask for their source to be kept) and Static-Built-Using (which tells the
archive to rebuild the package when one of them is updated), both with the
source packages and versions of components.tsv, as deb-control(5) defines
them; and Installed-Size as dpkg-gencontrol computes it (CPack sums the
files' bytes instead). CPack has no variable for these, so the control
member is rewritten (python3-debian reads and writes it) and the package
packed again with dpkg-deb; the rest stays as CPack made it, and the time
stamps follow SOURCE_DATE_EPOCH as CPack's do."""

import os
import shutil
import stat
import subprocess

from debian import deb822

from . import components


def field(listing):
    """The field's value, or None where a part belongs to no package."""
    held = components.read(listing)
    if held.unknown:
        return None
    sources = {f"{part.source} (= {part.source_version})" for part in held.parts}
    return ", ".join(sorted(sources))


def installed_size(tree):
    """The Installed-Size of the unpacked package TREE (its DEBIAN folder
    aside), in KiB, as dpkg-gencontrol counts it: each regular file and
    link its size rounded up to a KiB (a file linked twice once), every
    other entry (the folders, the top one too) one KiB."""
    size, seen = 0, set()
    for top, folders, files in os.walk(tree):
        if top == tree:
            folders[:] = [name for name in folders if name != "DEBIAN"]
        size += 1  # (the folder TOP)
        for name in sorted(files) + sorted(name for name in folders if os.path.islink(os.path.join(top, name))):
            info = os.lstat(os.path.join(top, name))
            if stat.S_ISREG(info.st_mode) or stat.S_ISLNK(info.st_mode):
                if (info.st_dev, info.st_ino) not in seen:
                    size += -(-info.st_size // 1024)
                    if info.st_nlink > 1:
                        seen.add((info.st_dev, info.st_ino))
            else:
                size += 1
    return size


def with_fields(control_text, built_using, size):
    """The control file's text with Built-Using and Static-Built-Using
    before Description, Installed-Size SIZE, and the empty line that CPack
    ends it with kept."""
    control = deb822.Deb822(control_text)
    fields = [(name, control[name]) for name in control]
    rewritten = deb822.Deb822()
    for name, value in fields:
        if name == "Description":
            rewritten["Built-Using"] = built_using
            rewritten["Static-Built-Using"] = built_using
        rewritten[name] = str(size) if name == "Installed-Size" else value
    ending = control_text[len(control_text.rstrip("\n")):]
    return rewritten.dump().rstrip("\n") + ending


def add(deb, listing):
    built_using = field(listing)
    if built_using is None:
        print(f"nimi: no Built-Using field in {deb}: a part belongs to no Debian package")
        return
    tree = deb + ".tree"
    shutil.rmtree(tree, ignore_errors=True)
    subprocess.run(["dpkg-deb", "--raw-extract", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control, encoding="utf-8") as handle:
        text = handle.read()
    with open(control, "w", encoding="utf-8") as handle:
        handle.write(with_fields(text, built_using, installed_size(tree)))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", tree, deb], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)


def _arguments(job):
    job.add_argument("--components", required=True)
    job.add_argument("debs", nargs="*")


def _run(args):
    for deb in args.debs:
        if deb.endswith(".deb"):
            add(deb, args.components)


COMMANDS = {"built-using": (_arguments, _run)}
