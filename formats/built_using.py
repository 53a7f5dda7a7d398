# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The Built-Using field that Debian asks of a package holding other
packages' static code, with the source packages and versions of
components.tsv, put into a .deb that CPack made. CPack has no variable for
the field, so the control member is rewritten (python3-debian reads and
writes it) and the package packed again with dpkg-deb; the rest stays as
CPack made it, and the time stamps follow SOURCE_DATE_EPOCH as CPack's do."""

import os
import shutil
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


def with_field(control_text, built_using):
    """The control file's text with Built-Using before Description, and
    the empty line that CPack ends it with kept."""
    control = deb822.Deb822(control_text)
    fields = [(name, control[name]) for name in control]
    rewritten = deb822.Deb822()
    for name, value in fields:
        if name == "Description":
            rewritten["Built-Using"] = built_using
        rewritten[name] = value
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
        handle.write(with_field(text, built_using))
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
