# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The release's build record, in the format of Debian's .buildinfo files
(deb822): what was built, when (SOURCE_DATE_EPOCH), the checksum of every
artifact, and every Debian package the release used, with its version: the
Essential ones, those that the machines table names for the jobs and the
machines built, and what they depend on as apt's cache resolves it, then
the packages of the other machines' sysroots. The rebuild sets up a root
with them and makes the release again there."""

import datetime
import email.utils
import hashlib
import os
import subprocess

from debian import deb822

from . import apt_lists, sysroot


def installed_closure(roots):
    """The installed packages that the package names ROOTS need, as
    "name:arch (= version)", sorted: the closure of their Pre-Depends and
    Depends over what is installed, with the Essential packages; of each
    group of alternatives the first that an installed package satisfies
    (itself, or a provider), as apt's cache matches them."""
    cache = apt_lists.cache()
    queue = [cache[name] for name in roots if name in cache]
    queue += [package for package in cache.packages if package.current_ver and package.essential]
    seen, entries = set(), set()
    while queue:
        package = queue.pop()
        version = package.current_ver
        if version is None or package.id in seen:
            continue
        seen.add(package.id)
        entries.add(f"{package.name}:{version.arch} (= {version.ver_str})")
        for kind in ("PreDepends", "Depends"):
            for alternatives in version.depends_list.get(kind, []):
                for dependency in alternatives:
                    found = [target.parent_pkg for target in dependency.all_targets()
                             if target.parent_pkg.current_ver == target]
                    if found:
                        queue += found
                        break
    return sorted(entries)


def write(out, version, epoch, folder, roots, architectures, sysroots):
    """Writes OUT for nimi VERSION, built at EPOCH, with the checksums of
    the artifacts in FOLDER; ROOTS are the package names the release used,
    ARCHITECTURES the Debian architectures of the machines built, SYSROOTS
    the sysroots it built against."""
    artifacts = sorted(name for name in os.listdir(folder)
                       if os.path.isfile(os.path.join(folder, name)))
    sums = ""
    for name in artifacts:
        path = os.path.join(folder, name)
        with open(path, "rb") as handle:
            sums += f"\n {hashlib.sha256(handle.read()).hexdigest()} {os.path.getsize(path)} {name}"
    depends = installed_closure(roots)
    for root in sysroots:
        depends += sysroot.packages(root)
    record = deb822.Deb822()
    record["Format"] = "1.0"
    record["Source"] = "nimi"
    record["Binary"] = "nimi"
    record["Architecture"] = " ".join(sorted(set(architectures) | {"source"}))
    record["Version"] = version
    record["Checksums-Sha256"] = sums
    record["Build-Origin"] = "Debian"
    record["Build-Architecture"] = subprocess.run(["dpkg", "--print-architecture"],
                                                  capture_output=True, text=True,
                                                  check=True).stdout.strip()
    record["Build-Date"] = email.utils.format_datetime(
        datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc))
    record["Installed-Build-Depends"] = "\n " + ",\n ".join(depends)
    record["Environment"] = f'\n SOURCE_DATE_EPOCH="{epoch}"'
    with open(out, "w", encoding="utf-8") as handle:
        handle.write(record.dump())
