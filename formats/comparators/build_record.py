# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The build record, nimi-<version>.buildinfo: read, each value checked
against its grammar; and judged the same as the rebuild's once the
release's checksums of the files judged before are the rebuild's, but for
the entries of the packages that signing, other versions or the root
explain, and the fields that describe the system built on."""

import collections
import email.utils
import re

from debian import deb822

from .. import changelog, fail
from . import rpm, sbom, windows_zip
from .common import ARCHITECTURE, FILE_NAME, PACKAGE, RECORD_BYTES, read_text, say

AFTER = (rpm, windows_zip, sbom)  # the signed files, judged before


def takes(name):
    return name.endswith(".buildinfo")


# The fields of a build record that describe the system it was made on.
SYSTEM_FIELDS = ("Build-Path", "Build-Tainted-By")
DEBIAN_VERSION = re.compile(r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~]*(?:-[A-Za-z0-9.+~]+)*")
NIMI_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+){1,3}")
SHA256 = re.compile(r"[0-9a-f]{64}")
RELATION = re.compile(rf"({PACKAGE.pattern})(?::({ARCHITECTURE.pattern}))? \(= ({DEBIAN_VERSION.pattern})\)")
# A rebuild of the same source for newer libraries, as dpkg records a
# binary-only upload: "Source: nimi (<version>)", "Version: <version>+b<n>",
# and its changelog entry, whose trailer dates it, in Binary-Only-Changes.
SOURCE_OF_REBUILD = re.compile(rf"nimi \(({NIMI_VERSION.pattern})\)")
REBUILD_NUMBER = re.compile(r"\+b([1-9][0-9]{0,2})")
ENTRY_TRAILER = re.compile(r" -- [^<>]+ <[^<>\s]+>  ([A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4}"
                           r" [0-9]{2}:[0-9]{2}:[0-9]{2} \+0000)")

# What the build record says: the source version, the build architecture,
# the packages as (name, architecture, version), and for a rebuild its
# number and the time it was made (or None), and its SOURCE_DATE_EPOCH (or
# None where it names none).
Record = collections.namedtuple("Record", "version build_arch packages rebuild epoch")

def _field(record, name, path):
    if name not in record:
        fail(f"rebuild: {path} is no nimi build record: it has no {name} field")
    return record[name]


def _bad(path, field, value):
    fail(f"rebuild: {path}: the field {field} holds {value!r}, which is not of its form")


def _rebuild_of(record, path, version, package_version):
    """A rebuild's number and time, from its package version and its entry."""
    number = REBUILD_NUMBER.fullmatch(package_version[len(version):])
    if not package_version.startswith(version) or not number:
        _bad(path, "Version", package_version)
    lines = [line[1:] for line in _field(record, "Binary-Only-Changes", path).strip("\n").split("\n")]
    trailer = ENTRY_TRAILER.fullmatch(lines[-1])
    if lines[0] != changelog.debian_heading(package_version) or not trailer:
        _bad(path, "Binary-Only-Changes", f"{lines[0]} ... {lines[-1]}")
    try:
        made = email.utils.parsedate_to_datetime(trailer.group(1))
    except (TypeError, ValueError):
        _bad(path, "Binary-Only-Changes", lines[-1])
    return int(number.group(1)), int(made.timestamp())


def read_record(path):
    """The Record of a .buildinfo, each package as (name, architecture,
    version): those installed (Installed-Build-Depends, of the build
    architecture where not qualified) and those unpacked into sysroots
    (Sysroot-Packages). Every value is checked against its grammar; a
    malformed one stops the rebuild."""
    text = read_text(path, RECORD_BYTES, "the build record")
    record = deb822.Deb822(text.splitlines())
    source = _field(record, "Source", path)
    of_rebuild = SOURCE_OF_REBUILD.fullmatch(source)
    if source != "nimi" and not of_rebuild:
        _bad(path, "Source", source)
    version = _field(record, "Version", path)
    rebuild = None
    if of_rebuild:
        rebuild = _rebuild_of(record, path, of_rebuild.group(1), version)
        version = of_rebuild.group(1)
    if not NIMI_VERSION.fullmatch(version):
        _bad(path, "Version", version)
    build_arch = _field(record, "Build-Architecture", path)
    if not ARCHITECTURE.fullmatch(build_arch):
        _bad(path, "Build-Architecture", build_arch)
    packages = []
    for entry in _field(record, "Installed-Build-Depends", path).split(","):
        match = RELATION.fullmatch(entry.strip())
        if not match:
            _bad(path, "Installed-Build-Depends", entry.strip())
        name, arch, pinned = match.groups()
        packages.append((name, arch or build_arch, pinned))
    for line in record.get("Sysroot-Packages", "").splitlines():
        if not line.strip():
            continue
        fields = line.split()
        if (len(fields) != 4 or not PACKAGE.fullmatch(fields[0])
                or not ARCHITECTURE.fullmatch(fields[1])
                or not DEBIAN_VERSION.fullmatch(fields[2]) or not SHA256.fullmatch(fields[3])):
            _bad(path, "Sysroot-Packages", line.strip())
        packages.append(tuple(fields[:3]))
    for field, digits in (("Checksums-Md5", 32), ("Checksums-Sha1", 40), ("Checksums-Sha256", 64)):
        for line in record.get(field, "").splitlines():
            fields = line.split()
            if line.strip() and (len(fields) != 3 or not re.fullmatch(f"[0-9a-f]{{{digits}}}", fields[0])
                                 or not fields[1].isdigit() or not FILE_NAME.fullmatch(fields[2])):
                _bad(path, field, line.strip())
    _field(record, "Checksums-Sha256", path)
    epoch = re.search(r'^ *SOURCE_DATE_EPOCH="([0-9]{1,12})"$', record.get("Environment", ""), re.M)
    return Record(version, build_arch, packages, rebuild, epoch and int(epoch.group(1)))


def entries(packages):
    """The packages as name:arch=version."""
    return [f"{name}:{arch}={version}" for name, arch, version in packages]


def unexplained(comparison, name):
    """The packages only one build record holds, at versions that the
    packages taken at other versions do not explain."""
    one = set(entries(read_record(comparison.paths(name)[0])[2]))
    other = set(entries(read_record(comparison.paths(name)[1])[2]))
    bad = []
    for entry in sorted(one ^ other):
        package, version = re.sub(r"[:=].*", "", entry), entry.split("=", 1)[1]
        # A package at its version in the root that the record made there
        # no longer names: those taken at other versions stopped depending on it.
        if package not in comparison.other_versions and f"{package} {version}" not in comparison.installed:
            bad.append(entry)
    return bad



def same(comparison, name, judged):
    """A .buildinfo: the same once the release's checksums of the files
    JUDGED are the rebuild's, but for the entries of the packages that
    signing, other versions or the root explain, and the fields that
    describe the system built on (Build-Path, Build-Tainted-By), which
    are named where they differ."""
    def taken_otherwise(line):
        # A sysroot's package that had to be taken at another version.
        match = re.fullmatch(r" (\S+) \S+ \S+ [0-9a-f]{64}", line)
        return match and match.group(1) in comparison.other_versions

    def kept(path, resum):
        text = read_text(path, RECORD_BYTES, "the build record")
        if resum:
            text = comparison.resummed(text, judged, lambda digest, size, file: f" {digest} {size} {file}\n")
        record = deb822.Deb822(text.splitlines())
        system = {field: record.pop(field, None) for field in SYSTEM_FIELDS}
        lines = record.dump().splitlines()
        return [line for line in lines
                if not re.fullmatch(r" [^ ]+ \(= [^)]+\),?", line)
                and not taken_otherwise(line)], system
    bad = unexplained(comparison, name)
    signed, again = comparison.paths(name)
    (one, one_system), (other, other_system) = kept(signed, True), kept(again, False)
    for field in SYSTEM_FIELDS:
        if one_system[field] != other_system[field]:
            say(f"{name}: {field} differs, as the systems built on do:"
                f" {one_system[field]!r} against {other_system[field]!r}")
    return not bad and one == other, bad



def compare(comparison, name):
    same_, bad = same(comparison, name, comparison.stripped)
    if same_:
        return "accepted", ("different, in the checksums of the signed files, the entries"
                            " of the packages that signing, other versions or the root explain and"
                            " the fields of the system built on alone")
    if bad:
        return "different", f"different, in entries of packages at their versions: {', '.join(bad)}"
    return "different", f"different{comparison.summary(name)}"
