# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Which Linux machines' C library is older than the newest that Debian 12
has, read from a release's own files, and whether the README's machines
table and the first section of NEWS say so, with both versions.

A machine's C library is the glibc source that a scanner reaches in the
SBOM the release's manifest gives its Linux row (read as Trivy reads it,
tests/scanners.py); the newest is the newest of those and of the libc6-dev
that the build record lists as installed. A machine that lags must have
its README row name its glibc version and the newest, and a bullet of
NEWS's first section must name the machine and both versions; a machine
that does not lag must not say it does.
    /usr/bin/python3 tests/security_lags.py [--report] <the release's manifest> <README.md> <NEWS.md>
With --report, what the documents get wrong is printed and the status is
0: the lags follow Debian's uploads, not the commit, so only a release to
publish stops on them.
"""

import functools
import json
import os
import re
import sys

import apt_pkg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import scanners  # noqa: E402
from formats import artifacts, machines  # noqa: E402


def of_kind(manifest, *kinds):
    """The entries of the release's MANIFEST of those KINDS, each with its
    path beside the manifest."""
    dist = os.path.dirname(os.path.abspath(manifest))
    return [{**entry, "path": os.path.join(dist, entry["name"])}
            for entry in artifacts.read_manifest(manifest)["files"] if entry["kind"] in kinds]


def lags(manifest):
    """The newest glibc of the release whose manifest is MANIFEST, and each
    Linux machine's, by the machine's name as archives give it."""
    apt_pkg.init_system()
    versions = {}
    table = machines.load()
    for entry in of_kind(manifest, "sbom"):
        row = machines.row(entry["machine"], table)
        if row["system"] != "linux":
            continue
        machine, path = row["cpu"], entry["path"]
        with open(path, encoding="utf-8") as handle:
            found, _ = scanners.trivy(json.load(handle))
        glibc = [version for name, version in found.values() if name == "glibc"]
        if glibc:
            versions[machine] = glibc[0]
    newest = list(versions.values())
    for entry in of_kind(manifest, "buildinfo"):
        with open(entry["path"], encoding="utf-8") as handle:
            newest += re.findall(r"^ libc6-dev \(= ([^)]+)\)", handle.read(), re.M)
    return max(newest, key=functools.cmp_to_key(apt_pkg.version_compare), default=None), versions


def check(newest, versions, readme, news):
    """What README's rows and NEWS's first section get wrong of the lags."""
    wrong = []
    first = re.split(r"\n## ", "\n" + news)[1] if "\n## " in "\n" + news else ""
    bullets = [" ".join(bullet.split()) for bullet in re.split(r"\n\s*[-*] ", "\n" + first)]
    for machine, version in sorted(versions.items()):
        row = re.search(rf"^\| `{re.escape(machine)}` [^\n]*", readme, re.M)
        lagging = apt_pkg.version_compare(version, newest) < 0
        if not row:
            wrong.append(f"README.md has no row of {machine}")
        elif lagging and not (f"glibc {version}" in row.group(0) and newest in row.group(0)):
            wrong.append(f"README.md's row of {machine} should say that its C library, glibc"
                         f" {version}, is older than Debian 12's newest, {newest}")
        elif not lagging and re.search(r"glibc [0-9]", row.group(0)):
            wrong.append(f"README.md's row of {machine} says its C library lags; it is the"
                         f" newest, {newest}")
        if lagging and not any(re.search(rf"\b{re.escape(machine)}\b", bullet)
                               and f"glibc {version}" in bullet and newest in bullet
                               for bullet in bullets):
            wrong.append(f"NEWS.md's first section should say, in one item, that {machine}'s C"
                         f" library, glibc {version}, is older than the newest, {newest}")
    return wrong


def main(manifest, readme_path, news_path, report=False):
    newest, versions = lags(manifest)
    if newest is None:
        return 0
    behind = [f"{machine} (glibc {version})" for machine, version in sorted(versions.items())
              if apt_pkg.version_compare(version, newest) < 0]
    print(f"the newest glibc is {newest}; older: {', '.join(behind) or 'none'}")
    with open(readme_path, encoding="utf-8") as handle:
        readme = handle.read()
    with open(news_path, encoding="utf-8") as handle:
        news = handle.read()
    wrong = check(newest, versions, readme, news)
    for line in wrong:
        print(f"{'not said (a release to publish stops here): ' if report else ''}{line}",
              file=sys.stderr)
    return 1 if wrong and not report else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    report = "--report" in arguments
    sys.exit(main(*[argument for argument in arguments if argument != "--report"], report=report))
