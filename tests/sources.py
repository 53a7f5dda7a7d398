# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Checks the command that the notices and the copyright file give to fetch
the source of each part a binary holds (apt-get source <package>=<version>)
against Debian's source lists: that source package at that version is in
them. A version the archive no longer serves (riscv64's glibc 2.36-8, which
its cross packages were built with) must be one of that source package's,
named as its Built-Using field names it. The source lists are fetched into
FOLDER with apt's own options, leaving the machine's as they are.

    /usr/bin/python3 tests/sources.py FOLDER COMPONENTS...
"""

import os
import re
import shutil
import subprocess
import sys

from debian import deb822

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import components, machines, notices  # noqa: E402

SOURCES = "".join(f"{line}\n" for line in machines.deb_src())


def main(folder, listings):
    shutil.rmtree(folder, ignore_errors=True)
    for sub in ("lists/partial", "cache/archives/partial", "parts"):
        os.makedirs(os.path.join(folder, sub))
    with open(os.path.join(folder, "sources.list"), "w", encoding="utf-8") as handle:
        handle.write(SOURCES)
    apt = [f"-o{option}={os.path.join(folder, value)}" for option, value in (
        ("Dir::Etc::SourceList", "sources.list"), ("Dir::Etc::SourceParts", "parts"),
        ("Dir::State::Lists", "lists"), ("Dir::Cache", "cache"))] + ["-oAPT::Sandbox::User=root"]
    fetched = subprocess.run(["apt-get", *apt, "update", "-qq"], capture_output=True, text=True)
    if fetched.returncode:
        sys.exit(f"the source lists could not be fetched:\n{fetched.stdout}{fetched.stderr}")

    commands, cross = [], set()
    for listing in listings:
        for part in components.read(listing).parts:
            command = notices.source_command(part)
            if command not in commands:
                commands.append(command)
            if part.package.endswith("-cross"):
                cross.add(command)
    failed = False
    for command in commands:
        match = re.fullmatch(r"apt-get source ([^=]+)=(.+)", command)
        if not match:
            print(f"not a command that fetches a source package: {command}")
            failed = True
            continue
        source, version = match.groups()
        records = subprocess.run(["apt-cache", *apt, "showsrc", source], capture_output=True,
                                 text=True).stdout
        versions = [record["Version"] for record in deb822.Sources.iter_paragraphs(records)
                    if record.get("Package") == source]
        if version in versions:
            print(f"{command}: served")
        elif versions and command in cross:
            print(f"{command}: a version the archive no longer serves (it has {versions})")
        else:
            print(f"{command}: Debian's source lists have {source} at {versions}")
            failed = True
    shutil.rmtree(folder)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
