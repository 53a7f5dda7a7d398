# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Checks a release's build record: /usr/bin/python3 tests/buildinfo.py <nimi-V.buildinfo>

It must parse as a .buildinfo (python3-debian's BuildInfo), list with its
MD5, SHA-1 and SHA-256 every other artifact of its folder (but SHA256SUMS,
the signatures and the repositories with nimi.sources and nimi.repo, made
after it), name the tools the release runs, give
as installed only packages that dpkg has installed, at their versions and
qualified by architecture only where foreign, and list the sysroots'
packages apart, each of another architecture with the SHA-256 of a .deb.
And it must say what dpkg-genbuildinfo says, given the same packages as
build dependencies and the same files, in every field both write but the
date, the environment (dpkg's holds more variables) and the build path
(dpkg's would be of its scratch tree).
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

from debian.deb822 import BuildInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import machines  # noqa: E402

CONTACT = machines.load()["project"]["contact"]  # (dpkg-genbuildinfo writes it nowhere)


def lines(text):
    """A field's entries, one to a line, without the commas between them."""
    return {line.strip().rstrip(",") for line in (text or "").splitlines() if line.strip()}


path = sys.argv[1]
folder = os.path.dirname(os.path.abspath(path))
with open(path, encoding="utf-8") as stream:
    record = BuildInfo(stream)
faults = []
for field in ("Format", "Source", "Version", "Architecture", "Build-Architecture", "Build-Date",
              "Checksums-Md5", "Checksums-Sha1", "Checksums-Sha256", "Installed-Build-Depends"):
    if field not in record:
        faults.append(f"no {field} field")

# The repositories (folders) and the files users add for them are made
# after the record, from the packages it lists; the manifest and the
# checksums (a rebuild's nimi-<version>+b<n>.SHA256SUMS) list it.
expected = {name for name in os.listdir(folder)
            if name not in ("SHA256SUMS", "nimi.sources", "nimi.repo", os.path.basename(path))
            and not re.fullmatch(r".*\.(asc|manifest\.json|SHA256SUMS)", name)
            and not os.path.isdir(os.path.join(folder, name))}
for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                         ("Checksums-Sha256", "sha256")):
    listed = {entry["name"]: (entry[algorithm], int(entry["size"]))
              for entry in record.get(field, [])}
    if set(listed) != expected:
        faults.append(f"{field} lists {sorted(listed)}, the folder holds {sorted(expected)}")
    for name, (digest, size) in listed.items():
        with open(os.path.join(folder, name), "rb") as artifact:
            data = artifact.read()
        if hashlib.new(algorithm, data).hexdigest() != digest or len(data) != size:
            faults.append(f"{field}: the checksum or size of {name} is not the file's")

native = record["Build-Architecture"]
installed = {}
for line in subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}|${Package}|"
                            "${Architecture}|${Version}\n"],
                           check=True, capture_output=True, text=True).stdout.splitlines():
    status, name, arch, version = line.split("|")
    if status.startswith("ii"):
        installed[f"{name}:{arch}"] = version
        if arch in (native, "all"):
            installed[name] = version
names = []
for group in record.relations["installed-build-depends"]:
    relation = group[0]
    name = relation["name"] + (f":{relation['archqual']}" if relation["archqual"] else "")
    names.append(relation["name"])
    if len(group) != 1 or not relation["version"] or relation["version"][0] != "=":
        faults.append(f"not an entry of the form name[:arch] (= version): {group}")
    elif relation["archqual"] in (native, "all"):
        faults.append(f"{name}: qualified, but not foreign")
    elif installed.get(name) != relation["version"][1]:
        faults.append(f"{name} (= {relation['version'][1]}), but dpkg has"
                      f" {installed.get(name, 'it not installed')}")
# (qemu runs the other Linux machines' builds and wine the Windows one's,
# where the release holds them: a partial release may not.)
tools = ["cmake", "ninja-build", "tar", "gzip", "zip", "dpkg", "rpm", "lintian", "rpmlint", "reuse",
         "nodejs", "libc6-dev", "libstdc++-12-dev"]
if set(record["Architecture"].split()) - {native, "source", "all"}:
    tools.append("qemu-user-static")
if any(entry["name"].endswith("-windows.zip") for entry in record.get("Checksums-Sha256", [])):
    tools.append("wine")
for tool in tools:
    if tool not in names:
        faults.append(f"the release's {tool} is not listed")
for line in record.get("Sysroot-Packages", "").splitlines():
    if line.strip() and not re.fullmatch(r" *\S+ (\S+) \S+ [0-9a-f]{64}", line) or (
            line.strip() and line.split()[1] in (native, "all")):
        faults.append(f"not a sysroot's package of another architecture with its SHA-256: {line}")

# dpkg-genbuildinfo's own record, of a source tree whose build dependencies
# are the packages listed.
with tempfile.TemporaryDirectory() as scratch:
    tree = os.path.join(scratch, "nimi")
    os.makedirs(os.path.join(tree, "debian"))
    with open(os.path.join(tree, "debian/control"), "w", encoding="utf-8") as control:
        control.write(f"Source: nimi\nMaintainer: {CONTACT}\n"
                      f"Build-Depends: {', '.join(sorted(set(names)))}\n\n"
                      "Package: nimi\nArchitecture: any\nDescription: nimi\n nimi\n")
    # A rebuild's record holds its entry, which dpkg takes for a binary-only
    # upload where its first line says binary-only=yes.
    entry = ""
    source_version = record["Version"]
    if "Binary-Only-Changes" in record:
        folded = record["Binary-Only-Changes"].strip("\n").split("\n")
        entry = "".join(("" if line == " ." else line[1:]) + "\n" for line in folded)
        entry = entry.replace(" urgency=medium\n", " urgency=medium, binary-only=yes\n", 1) + "\n"
        source_version = re.fullmatch(r"nimi \((.+)\)", record["Source"]).group(1)
    with open(os.path.join(tree, "debian/changelog"), "w", encoding="utf-8") as changelog:
        changelog.write(f"{entry}nimi ({source_version}) unstable; urgency=medium\n\n  * nimi\n\n"
                        f" -- {CONTACT}  Sun, 20 Dec 2026 21:20:08 +0000\n")
    with open(os.path.join(tree, "debian/files"), "w", encoding="utf-8") as files:
        files.write("".join(f"{name} byhand -\n" for name in sorted(expected)))
    # Once per foreign machine built, for dpkg's check that a program built
    # for it runs here (can-execute-cross-built-programs): the union of those.
    foreign = sorted(set(record["Architecture"].split()) - {native, "source", "all"})
    said, tainted = [], set()
    for host in foreign or [native]:
        said.append(subprocess.run(["dpkg-genbuildinfo", "--build=binary", f"-u{folder}", "-O"],
                                   cwd=tree, env=dict(os.environ, DEB_HOST_ARCH=host),
                                   capture_output=True, text=True))
        if said[-1].returncode:
            faults.append(f"dpkg-genbuildinfo for {host} failed: {said[-1].stderr}")
        else:
            tainted |= set(BuildInfo(said[-1].stdout).get("Build-Tainted-By", "").split())


if said and not said[0].returncode:
    dpkg = BuildInfo(said[0].stdout)
    if tainted:
        dpkg["Build-Tainted-By"] = "".join(f"\n {tag}" for tag in sorted(tainted))
    for field in ("Format", "Source", "Version", "Binary-Only-Changes", "Build-Origin",
                  "Build-Architecture", "Build-Tainted-By", "Installed-Build-Depends",
                  "Checksums-Md5", "Checksums-Sha1", "Checksums-Sha256"):
        ours = record.get_as_string(field) if field in record else None
        theirs = dpkg.get_as_string(field) if field in dpkg else None
        if field == "Binary-Only-Changes" and theirs:
            theirs = theirs.replace(", binary-only=yes", "", 1)
        if lines(ours) != lines(theirs):
            faults.append(f"{field}: only dpkg-genbuildinfo has {sorted(lines(theirs) - lines(ours))},"
                          f" only the record {sorted(lines(ours) - lines(theirs))}")
if faults:
    sys.exit("\n".join(faults))
