# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Checks what a cross build of nimi linked, by its components.tsv: every
part from the packages of the machine's own sysroot, none from a -cross
package, the C library and the C++ library among them, and each at the
newest version that the apt lists hold now for that architecture.

    /usr/bin/python3 tests/sysroot.py <build>/components.tsv <row of machines.json>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import apt_lists, components  # noqa: E402


def problems(listing, target):
    held = components.read(listing)
    if held.unknown:
        return [f"{listing}: {held.unknown} belongs to no package"]
    said = []
    for part in held.parts:
        if part.root == "/" or part.package.endswith("-cross"):
            said.append(f"{target}: {part.part} comes from {part.package} {part.version} in"
                        f" {part.root}, not from the sysroot")
        _, newest = apt_lists.versions(f"{part.package}:{part.arch}")
        if part.version != newest:
            said.append(f"{target}: linked {part.package}:{part.arch} {part.version}, but the"
                        f" newest is {newest}")
    linked = [part.part for part in held.parts]
    said += [f"{target}: the components hold no {part}: {linked}"
             for part in ("glibc", "libstdc++", "libgcc") if part not in linked]
    return said


if __name__ == "__main__":
    found = problems(sys.argv[1], sys.argv[2])
    print("\n".join(found))
    sys.exit(1 if found else 0)
