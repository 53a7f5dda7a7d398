# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""What a release makes, by name: the naming rules of machines.json's
"artifacts" turned, for the machines released and a version, into the one
list of the release's files (each with its kind, its machine and its
SBOM); and the release's manifest, that list with each file's checksum,
written beside SHA256SUMS once every file is made, which fails where the
release folder holds another set of files than the list.

Each rule is a file name with fields in braces: {version} (the source's),
{release_version} (the release's own: the version, or a rebuild's
<version>+b<n>), {deb_version}, {rpm_release}, and a row's {cpu},
{system}, {debarch} and {rpmarch}. A rule is for the release (once), for
a system's rows ("linux", "windows", "wasi"), for "every machine", or for
"the static Linux machines" together (the container image); "signed"
files are a signed release's alone; "sbom" names the kind of the SBOM
that describes the file's binary; "rebuild" is the name a rebuild gives a
file whose release name carries no version (a rebuild is a release of its
own: every file of it that differs from the release's has its version in
its name, so that both sit in one folder)."""

import hashlib
import json
import os
import re

from . import fail, machines

# A manifest's and the rebuild's grammar of a file name: plain, no folder.
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+~-]*")
# Made after the manifest, from the files it lists: not in it.
AFTER = re.compile(r"SHA256SUMS|.*\.asc")
# Folders a signed release holds, each a repository's tree.
TREES = ("apt", "rpm")


def _fields(version, release_version, deb_version, rpm_release, row=None):
    fields = {"version": version, "release_version": release_version, "deb_version": deb_version,
              "rpm_release": str(rpm_release)}
    if row:
        fields.update({key: row.get(key, "") for key in ("cpu", "system", "debarch", "rpmarch")})
    return fields


def _name(rule, fields):
    name = re.sub(r"\{([a-z_]+)\}", lambda match: fields[match.group(1)], rule)
    if not FILE_NAME.fullmatch(name):
        fail(f"nimi: the artifact name {name!r} (of {rule!r}) is not a plain file name")
    return name


def static_linux(row):
    return row["system"] == "linux" and row.get("linkage", "").startswith("static")


def listed(targets, version, deb_version=None, rpm_release=1, signed=False, release_version=None,
           table=None):
    """The files a release of TARGETS (row names) at VERSION makes: a list
    of {"name", "kind", "machine", "sbom"}, in the table's order of kinds;
    "machine" is a row's target (a list of them for a file of several) or
    None, "sbom" the name of the SBOM of its binary (or a list), or None."""
    table = table or machines.load()
    release_version = release_version or version
    deb_version = deb_version or version
    rows = [machines.row(target, table) for target in targets]
    rules = table["artifacts"]
    found = []

    def of(kind, row):
        rule = rules[kind]
        pattern = rule["rebuild"] if release_version != version and "rebuild" in rule else rule["name"]
        return _name(pattern, _fields(version, release_version, deb_version, rpm_release, row))

    for kind, rule in rules.items():
        if rule.get("signed") and not signed:
            continue
        given = rule.get("for", "release")
        if given == "release":
            found.append({"name": of(kind, None), "kind": kind, "machine": None, "sbom": None})
        elif given == "the static Linux machines":
            chosen = [row for row in rows if static_linux(row)]
            if chosen:
                found.append({"name": of(kind, chosen[0]), "kind": kind,
                              "machine": [row["target"] for row in chosen],
                              "sbom": [of(rule["sbom"], row) for row in chosen] if "sbom" in rule else None})
        else:
            for row in rows:
                if given in ("every machine", row["system"]):
                    found.append({"name": of(kind, row), "kind": kind, "machine": row["target"],
                                  "sbom": of(rule["sbom"], row) if "sbom" in rule else None})
    names = [entry["name"] for entry in found]
    if len(set(names)) != len(names):
        fail(f"nimi: the artifact rules give one name to two files: {sorted(names)}")
    return found


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_manifest(dist, entries, version, release_version):
    """The manifest of DIST: ENTRIES, each with its checksum, once DIST is
    seen to hold exactly those files (besides what is made after it, and a
    signed release's repository trees)."""
    manifest = next(entry["name"] for entry in entries if entry["kind"] == "manifest")
    wanted = {entry["name"] for entry in entries if entry["kind"] not in ("manifest", "sums")}
    held, trees = set(), set()
    for name in os.listdir(dist):
        path = os.path.join(dist, name)
        if os.path.isdir(path) and not os.path.islink(path):
            trees.add(name)
        elif not AFTER.fullmatch(name) and name != manifest:
            held.add(name)
    signed = any(entry.get("kind") == "apt-sources" for entry in entries)
    extra_trees = trees - (set(TREES) if signed else set())
    if held != wanted or extra_trees:
        fail(f"nimi: {dist} is not what the release makes: missing {sorted(wanted - held)},"
             f" not made by any rule {sorted((held - wanted) | extra_trees)}")
    files = []
    for entry in entries:
        if entry["name"] in wanted:
            files.append({**entry, "sha256": sha256(os.path.join(dist, entry["name"]))})
    text = json.dumps({"version": version, "release_version": release_version,
                       "files": sorted(files, key=lambda entry: entry["name"])}, indent=1, sort_keys=True)
    with open(os.path.join(dist, manifest), "w", encoding="utf-8") as handle:
        handle.write(text + "\n")
    return manifest


def read_manifest(path, limit=1 << 20):
    """A release's manifest, checked against its grammar: its files, each a
    plain file name of a kind the table knows, with a SHA-256 checksum."""
    with open(path, "rb") as handle:
        data = handle.read(limit + 1)
    if len(data) > limit:
        fail(f"nimi: {path} is larger than a manifest")
    try:
        manifest = json.loads(data.decode("utf-8"))
        files = manifest["files"]
        kinds = set(machines.load()["artifacts"])
        for entry in files:
            machine = entry["machine"]
            sbom = entry["sbom"]
            good = (FILE_NAME.fullmatch(entry["name"]) and entry["kind"] in kinds
                    and re.fullmatch(r"[0-9a-f]{64}", entry["sha256"])
                    and all(isinstance(one, str) and re.fullmatch(r"[a-z0-9_]+", one)
                            for one in (machine if isinstance(machine, list) else [machine] if machine else []))
                    and all(isinstance(one, str) and FILE_NAME.fullmatch(one)
                            for one in (sbom if isinstance(sbom, list) else [sbom] if sbom else [])))
            if not good:
                raise ValueError(f"the entry {entry!r}")
    except (ValueError, KeyError, TypeError, UnicodeDecodeError) as error:
        fail(f"nimi: {path} is not a release's manifest: {error}")
    return manifest


def parts(path, limit=64 << 20):
    """What an SBOM says went into its binary: each component's name and
    version (the Debian release, the packages, their sources)."""
    with open(path, "rb") as handle:
        data = handle.read(limit + 1)
    if len(data) > limit:
        fail(f"nimi: {path} is larger than an SBOM")
    try:
        return sorted({(part["name"], part.get("version", "")) for part in json.loads(data)["components"]})
    except (ValueError, KeyError, TypeError) as error:
        fail(f"nimi: {path} is no SBOM of nimi's: {error}")


def newer_parts(previous, previous_version, targets, version, release_version, dist=None):
    """The machines of TARGETS whose binaries in the release folder DIST hold
    a part at another version than the release before's (in PREVIOUS, of
    PREVIOUS_VERSION) says; without DIST, only that PREVIOUS holds each
    machine's SBOM."""
    newer = []
    for target in targets:
        [old] = [entry["name"] for entry in listed([target], version, release_version=previous_version)
                 if entry["kind"] == "sbom"]
        if not os.path.isfile(os.path.join(previous, old)):
            fail(f"nimi: {previous} holds no {old}: a rebuild of {target} is held against the SBOM of"
                 f" the release it follows (PREVIOUS, the folder of nimi {previous_version}'s files)")
        if dist is None:
            continue
        [new] = [entry["name"] for entry in listed([target], version, release_version=release_version)
                 if entry["kind"] == "sbom"]
        before, now = parts(os.path.join(previous, old)), parts(os.path.join(dist, new))
        if before != now:
            taken = sorted(set(now) - set(before))
            newer.append(target)
            print(f"{target}: newer than in {previous_version}: "
                  f"{', '.join(f'{name} {part_version}' for name, part_version in taken)}")
    if dist is not None and not newer:
        fail(f"nimi: nothing is newer to build nimi {version} with than nimi {previous_version} had:"
             f" every part of {', '.join(targets)} is as its SBOM in {previous} says. A rebuild is"
             " published for newer libraries; give -D REBUILD_SAME=ON to make it all the same")
    return newer


def _arguments(job):
    job.add_argument("--version", required=True)
    job.add_argument("--release-version")
    job.add_argument("--deb-version")
    job.add_argument("--rpm-release", default="1")
    job.add_argument("--signed", action="store_true")
    job.add_argument("--target", action="append", default=[], help="a row released")


def _entries(args):
    return listed(args.target, args.version, args.deb_version, args.rpm_release, args.signed,
                  args.release_version)


def _names(args):
    """For CMake: one line a file, <kind>,<machine or ->,<name>."""
    for entry in _entries(args):
        machine = entry["machine"] if isinstance(entry["machine"], str) else "-"
        print(f"{entry['kind']},{machine},{entry['name']}")


def _manifest_arguments(job):
    _arguments(job)
    job.add_argument("--dist", required=True)


def _manifest(args):
    print(write_manifest(args.dist, _entries(args), args.version, args.release_version or args.version))


def _newer_arguments(job):
    _arguments(job)
    job.add_argument("--previous", required=True, help="the folder of the release rebuilt")
    job.add_argument("--previous-version", required=True, help="its own version")
    job.add_argument("--dist", help="this release's folder; none: PREVIOUS is checked alone")


COMMANDS = {"artifacts": (_arguments, _names), "manifest": (_manifest_arguments, _manifest),
            "newer-parts": (_newer_arguments, lambda args: newer_parts(
                args.previous, args.previous_version, args.target, args.version,
                args.release_version or args.version, args.dist))}
