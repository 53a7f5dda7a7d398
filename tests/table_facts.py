# SPDX-FileCopyrightText: 2027 The nimi developers
# SPDX-License-Identifier: MIT
"""Each fact of machines.json's "debian" member is written there alone: no
code that git tracks (its Python, CMake, shell and JavaScript, the fixtures of
tests/formats/ aside, whose made-up packages name versions as data) writes
the Debian suites the tests install into, the release in a package URL's
distro, or the LLVM major in a tool's name; each takes it from the table.

    /usr/bin/python3 tests/table_facts.py <source tree>
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import machines  # noqa: E402

CODE = re.compile(r"(\.(py|cmake|sh|mjs|js)|/CMakeLists\.txt|^CMakeLists\.txt)$")


def facts(debian):
    """The facts, each as the text it would be written as elsewhere."""
    said = {suite: f"debian.user_suites ({suite})" for suite in debian["user_suites"]}
    said[debian["suite"]] = "debian.suite"
    said[f"distro=debian-{debian['release']}"] = "debian.release"
    for tool in ("llvm-objdump", "clang++", "clang"):
        said[f"{tool}-{debian['llvm']}"] = "debian.llvm"
    return said


def main(top):
    listed = subprocess.run(["git", "-C", top, "ls-files"], capture_output=True, text=True, check=True)
    names = listed.stdout.splitlines()
    wanted = facts(machines.load(os.path.join(top, "machines.json"))["debian"])
    pattern = re.compile("|".join(rf"(?<![\w.+-]){re.escape(text)}(?![\w.+-])" for text in wanted))
    found = []
    for name in sorted(names):
        if not CODE.search(name) or name.startswith("tests/formats/"):
            continue
        with open(os.path.join(top, name), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                for match in pattern.finditer(line):
                    found.append(f"{name}:{number}: {match.group(0)}, which is machines.json's"
                                 f" {wanted[match.group(0)]}")
    for line in found:
        print(f"FAIL: {line}")
    if not found:
        print("each fact of machines.json's debian member is written there alone")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
