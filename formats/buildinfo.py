# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The release's build record, in the format of Debian's .buildinfo files
(deb822, deb-buildinfo(5)): what was built, when (SOURCE_DATE_EPOCH), the
MD5, SHA-1 and SHA-256 of every artifact, where and on what kind of system
(Build-Path and Build-Tainted-By, as dpkg-genbuildinfo gives them), every
package installed here that the release used, with its version, as
dpkg-genbuildinfo lists them (Installed-Build-Depends: the Essential ones,
build-essential, those that the machines table names for the jobs and the
machines built, and all that they depend on, qualified by architecture only
where foreign), and in a field of its own the packages of the other
machines' sysroots, which are unpacked, not installed (Sysroot-Packages:
name, architecture, version and the SHA-256 of the .deb). The rebuild sets
up a root with both and makes the release again there.

A rebuild of the same source for newer libraries is recorded as dpkg
records a binary-only upload: Source names the source version, Version the
package version (1.5.0+b1), and Binary-Only-Changes holds the rebuild's
changelog entry, whose date the rebuild of it takes."""

import datetime
import email.utils
import hashlib
import os
import subprocess
import tempfile

from debian import deb822

from . import apt_lists, changelog, sysroot

SYSTEM_BUILD_PATHS = ("/build/",)  # where Debian's dpkg records the build path


def native_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def installed_closure(roots):
    """The installed packages that the package names ROOTS need, as
    "name (= version)" or, for a foreign package, "name:arch (= version)",
    sorted, as dpkg-genbuildinfo finds them: the Essential packages and
    build-essential with ROOTS, and every package they Pre-Depend or Depend
    on that is installed (of a group of alternatives each one installed; of
    a virtual package each installed provider)."""
    cache = apt_lists.cache()
    native = native_architecture()

    def named(package):
        arch = package.architecture
        return package.name if arch in (native, "all", "any") else f"{package.name}:{arch}"

    queue = list(roots) + ["build-essential"]
    queue += [named(package) for package in cache.packages
              if package.current_ver and package.essential]
    seen, entries = set(), set()
    while queue:
        name = queue.pop(0)
        if name in seen:
            continue
        seen.add(name)
        try:
            package = cache[name]
        except KeyError:
            continue
        version = package.current_ver
        if version is None:
            # A virtual package, or one not installed: its installed providers.
            queue += [named(provider.parent_pkg) for _, _, provider in package.provides_list
                      if provider.parent_pkg.current_ver == provider]
            continue
        entries.add(f"{named(package)} (= {version.ver_str})")
        for kind in ("PreDepends", "Depends"):
            for alternatives in version.depends_list.get(kind, []):
                # apt names a foreign package's dependencies by its architecture.
                queue += [named(dependency.target_pkg) for dependency in alternatives]
    return sorted(entries, key=lambda entry: entry.split(" ")[0])


def tainted_by(triples=()):
    """Why this system taints a build, as dpkg-genbuildinfo says: merged
    /usr by aliased folders, files in /usr/local, and where a program built
    for another of the TRIPLES runs here directly (binfmt_misc)."""
    tainted = set()
    for path in ("/bin", "/sbin", "/lib", "/lib32", "/libo32", "/libx32", "/lib64"):
        if os.path.islink(path) and os.readlink(path) in (f"usr{path}", f"/usr{path}"):
            tainted.add("merged-usr-via-aliased-dirs")
            break
    for kind, folders in (("configs", ["etc"]), ("includes", ["include"]),
                          ("programs", ["bin", "sbin"]), ("libraries", ["lib"])):
        for folder in folders:
            for top, _, files in os.walk(f"/usr/local/{folder}"):
                if any(os.path.isfile(os.path.join(top, name)) for name in files):
                    tainted.add(f"usr-local-has-{kind}")
    for triple in triples:
        if _runs_here(triple):
            tainted.add("can-execute-cross-built-programs")
            break
    return sorted(tainted)


def _runs_here(triple):
    """Whether a small C program built by TRIPLE-gcc runs here directly."""
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(scratch, "crossprog")
        try:
            built = subprocess.run([f"{triple}-gcc", "-w", "-x", "c", "-o", program, "-"],
                                   input='#include <unistd.h>\nint main() { write(1, "ok", 2);'
                                   ' return 0; }\n', capture_output=True, text=True)
        except FileNotFoundError:
            return False
        if built.returncode:
            return False
        try:
            ran = subprocess.run([program], capture_output=True, text=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return False
        return ran.returncode == 0 and ran.stdout == "ok"


def _sums(folder, artifacts, algorithm):
    said = ""
    for name in artifacts:
        path = os.path.join(folder, name)
        with open(path, "rb") as handle:
            digest = hashlib.new(algorithm, handle.read()).hexdigest()
        said += f"\n {digest} {os.path.getsize(path)} {name}"
    return said


def binary_only_changes(entry):
    """A changelog entry as a multiline field's value: each line indented
    by one blank, an empty line as a full stop (deb-buildinfo(5))."""
    return "".join(f"\n {line or '.'}" for line in entry.rstrip("\n").split("\n"))


def write(out, version, epoch, folder, roots, architectures, sysroots, build_path=None,
          triples=(), rebuild=None):
    """Writes OUT for nimi VERSION, built at EPOCH in the source tree
    BUILD_PATH, with the checksums of the artifacts in FOLDER; ROOTS are the
    package names the release used, ARCHITECTURES the Debian architectures
    of the machines built, TRIPLES their GNU triples, SYSROOTS the sysroots
    it built against. REBUILD, for a rebuild, is (package version,
    maintainer, the time it was made)."""
    artifacts = sorted(name for name in os.listdir(folder)
                       if os.path.isfile(os.path.join(folder, name)))
    record = deb822.Deb822()
    record["Format"] = "1.0"
    record["Source"] = f"nimi ({version})" if rebuild else "nimi"
    record["Binary"] = "nimi"
    record["Architecture"] = " ".join(sorted(set(architectures) | {"source"}))
    record["Version"] = rebuild[0] if rebuild else version
    if rebuild:
        package_version, maintainer, made = rebuild
        record["Binary-Only-Changes"] = binary_only_changes(
            changelog.rebuild_entry("debian", maintainer, package_version, int(made), None))
    record["Checksums-Md5"] = _sums(folder, artifacts, "md5")
    record["Checksums-Sha1"] = _sums(folder, artifacts, "sha1")
    record["Checksums-Sha256"] = _sums(folder, artifacts, "sha256")
    record["Build-Origin"] = "Debian"
    record["Build-Architecture"] = native_architecture()
    record["Build-Date"] = email.utils.format_datetime(
        datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc))
    # Only a path that tells nothing of the person building, as dpkg does.
    if build_path and any(build_path.startswith(top) for top in SYSTEM_BUILD_PATHS):
        record["Build-Path"] = build_path
    tainted = tainted_by(triples)
    if tainted:
        record["Build-Tainted-By"] = "".join(f"\n {reason}" for reason in tainted)
    record["Installed-Build-Depends"] = "\n " + ",\n ".join(installed_closure(roots))
    unpacked = []
    for root in sysroots:
        unpacked += sysroot.packages(root)
    if unpacked:
        record["Sysroot-Packages"] = "".join(
            f"\n {name} {arch} {package_version} {sha256}"
            for name, arch, package_version, sha256 in unpacked)
    record["Environment"] = f'\n SOURCE_DATE_EPOCH="{epoch}"'
    with open(out, "w", encoding="utf-8") as handle:
        handle.write(record.dump())


def _arguments(job):
    job.add_argument("--out", required=True)
    job.add_argument("--version", required=True)
    job.add_argument("--epoch", required=True)
    job.add_argument("--dist", required=True, help="the folder of the artifacts")
    job.add_argument("--root", action="append", default=[], help="a package the release used")
    job.add_argument("--architecture", action="append", default=[])
    job.add_argument("--sysroot", action="append", default=[])
    job.add_argument("--triple", action="append", default=[], help="a GNU triple built for")
    job.add_argument("--build-path", help="the source tree the release was built from")
    job.add_argument("--rebuild", nargs=3, metavar=("PACKAGE_VERSION", "MAINTAINER", "EPOCH"),
                     help="a rebuild's package version, its changelog's signer and when it was made")


COMMANDS = {"buildinfo": (_arguments, lambda args: write(
    args.out, args.version, args.epoch, args.dist, args.root, args.architecture, args.sysroot,
    args.build_path, args.triple, args.rebuild))}
