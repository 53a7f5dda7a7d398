# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The machines table, machines.json at the top of the tree: every target
nimi is built for, and the packages each job takes (cmake/machines.cmake
reads the same file for CMake)."""

import json
import os

from . import Stop

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "machines.json")


def expanded(text):
    """The table's text with the names of its Debian release ({release},
    {suite}, {gcc}, {llvm}: the members of "debian") put in for their
    values, as cmake/machines.cmake puts them in too."""
    for name, value in json.loads(text)["debian"].items():
        if isinstance(value, str):
            text = text.replace("{" + name + "}", value)
    return text


def _members(pairs):
    """An object of the table, refused where it writes a member twice (JSON
    readers, CMake's too, keep one of the two without a word)."""
    names = [name for name, _ in pairs]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        raise Stop(f"nimi: machines.json writes the member {', '.join(twice)} twice in one object"
                   f" ({pairs[0][0]}: {pairs[0][1]!r}, ...): keep one")
    return dict(pairs)


def load(path=TABLE):
    """The table, each Linux row with its sysroot: its own, or the table's
    where it takes the packages installed here (links) neither."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    table = json.loads(expanded(text), object_pairs_hook=_members)
    for machine in table["machines"]:
        if machine["system"] == "linux" and "sysroot" not in machine and "links" not in machine:
            machine["sysroot"] = list(table["sysroot"])
    return table


def deb_src(table=None):
    """The deb-src lines of the Debian archives that the table's mirrors
    name: where apt-get source fetches a part's source."""
    return [line.replace("deb ", "deb-src ", 1) for line in (table or load())["debian"]["mirrors"]]


def programs(name, table=None):
    """The programs (or files, from /) that show the packages of the group
    or machine NAME are there: the second half of each package:program."""
    table = table or load()
    needs = table["groups"].get(name) or row(name, table)["needs"]
    return [need.split(":", 1)[1] for need in needs if ":" in need]


def row(target, table=None):
    """The row of TARGET."""
    for machine in (table or load())["machines"]:
        if machine["target"] == target:
            return machine
    raise KeyError(f"no machine is named {target!r} in machines.json")


def _arguments(job):
    job.add_argument("name", help="a group or a row of machines.json")


def _browsers(_args):
    for name, program in load()["browsers"].items():
        print(name, program)


COMMANDS = {"programs": (_arguments, lambda args: print("\n".join(programs(args.name)))),
            "table": (lambda job: job.add_argument("path", nargs="?", default=TABLE),
                      lambda args: load(args.path) and print(f"{args.path}: a machines table as it should be")),
            "browsers": (lambda job: None, _browsers)}
