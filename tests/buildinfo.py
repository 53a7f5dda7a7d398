# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Checks a release's build record: /usr/bin/python3 tests/buildinfo.py <nimi-V.buildinfo>

It must parse as deb822 (python3-debian's reader of .buildinfo files), list
with its checksum every other artifact of its folder (but SHA256SUMS and the
signatures, made after it), name the tools the release runs, and give each
package of this machine at the version dpkg has installed; the sysroot
packages of the other machines are of their own architectures.
"""
import hashlib
import os
import re
import subprocess
import sys

from debian.deb822 import BuildInfo

path = sys.argv[1]
folder = os.path.dirname(path)
with open(path, encoding="utf-8") as stream:
    record = BuildInfo(stream)
faults = []
for field in ("Format", "Source", "Version", "Architecture", "Build-Architecture",
              "Build-Date", "Checksums-Sha256", "Installed-Build-Depends"):
    if field not in record:
        faults.append(f"no {field} field")

listed = {entry["name"]: (entry["sha256"], int(entry["size"]))
          for entry in record.get("Checksums-Sha256", [])}
expected = {name for name in os.listdir(folder)
            if name not in ("SHA256SUMS", os.path.basename(path)) and not name.endswith(".asc")}
if set(listed) != expected:
    faults.append(f"Checksums-Sha256 lists {sorted(listed)}, the folder holds {sorted(expected)}")
for name, (digest, size) in listed.items():
    with open(os.path.join(folder, name), "rb") as artifact:
        data = artifact.read()
    if hashlib.sha256(data).hexdigest() != digest or len(data) != size:
        faults.append(f"the checksum or size of {name} is not the file's")

native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                        text=True).stdout.strip()
installed = dict(line.split(" ", 1) for line in subprocess.run(
    ["dpkg-query", "-W", "-f=${Package}:${Architecture} ${Version}\n"],
    check=True, capture_output=True, text=True).stdout.splitlines())
names = set()
for entry in record.get("Installed-Build-Depends", "").split(","):
    match = re.fullmatch(r"\s*([^:\s]+):(\S+) \(= (\S+)\)\s*", entry)
    if not match:
        faults.append(f"not an entry of the form name:arch (= version): {entry!r}")
        continue
    name, arch, version = match.groups()
    names.add(name)
    if arch in (native, "all") and installed.get(f"{name}:{arch}") != version:
        faults.append(f"{name}:{arch} (= {version}), but dpkg has {installed.get(f'{name}:{arch}')}")
for tool in ("cmake", "ninja-build", "tar", "gzip", "zip", "dpkg", "rpm", "lintian", "rpmlint",
             "reuse", "qemu-user-static", "wine", "nodejs", "libc6-dev", "libstdc++-12-dev"):
    if tool not in names:
        faults.append(f"the release's {tool} is not listed")
if faults:
    sys.exit("\n".join(faults))
