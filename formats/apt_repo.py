# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""An APT repository of the release's .deb packages, a tree to publish as
it is:

    pool/main/n/nimi/<each .deb, unchanged; the source package's files>
    dists/stable/main/binary-<arch>/Packages, Packages.gz
    dists/stable/main/source/Sources, Sources.gz   (apt-get source's)
    dists/stable/Release   (InRelease and Release.gpg beside it, which the
                            release signs)
    changelogs/main/n/nimi/nimi_<version>_changelog   (apt changelog's)
    nimi.sources, nimi.asc

nimi.sources is the one file a user adds to /etc/apt/sources.list.d/: the
repository's address, and in Signed-By the key apt trusts for this
repository alone, the copy of nimi.asc (the public key) that the user has
checked and put in /etc/apt/keyrings/, never one whoever serves the tree
hands over. The release gives both beside the tree too. The Release is
dated when the release is made (SOURCE_DATE_EPOCH, or a rebuild's own
time), and has no Valid-Until, which would have a repository that nobody
re-signs go stale.
"""

import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile
import zlib

from debian import deb822

from . import fail, read_text, write_text
from .artifacts import FILE_NAME

SUITE = "stable"
KEY_FILE = "nimi.asc"
# Where a user puts the key once its fingerprint is checked (README.md).
CHECKED_KEY = f"/etc/apt/keyrings/{KEY_FILE}"
COMPONENT = "main"
POOL = "pool/main/n/nimi"
# The order of the control fields in an index stanza: these first, as dpkg
# writes them, then any other field of the package in the order it has
# them; then the fields of the index's own (INDEX), and the Description.
FIELDS = ("Package", "Source", "Version", "Architecture", "Maintainer", "Installed-Size", "Depends",
          "Built-Using", "Section", "Priority", "Homepage")
INDEX = ("Filename", "Size", "MD5sum", "SHA1", "SHA256", "SHA512")


def _sha256(data):
    return hashlib.sha256(data).hexdigest()


def _dpkg_deb(deb, *options):
    """What dpkg-deb OPTIONS says of DEB, as bytes; a .deb it cannot read
    stops the job, naming it."""
    said = subprocess.run(["dpkg-deb", *options, deb], capture_output=True)
    if said.returncode:
        fail(f"nimi: {deb} is no .deb that dpkg-deb reads: {said.stderr.decode(errors='replace').strip()}")
    return said.stdout


def _stanza(deb, filename):
    """The Packages stanza of the .deb DEB, found at FILENAME in the tree:
    every control field of the package, as apt-ftparchive keeps them."""
    control = _dpkg_deb(deb, "--field").decode(errors="replace")
    fields = deb822.Deb822(control)
    stanza = deb822.Deb822()
    others = [name for name in fields if name not in FIELDS]
    for name in (*FIELDS, *others):
        if name in fields and name not in INDEX and name != "Description":
            stanza[name] = fields[name]
    with open(deb, "rb") as handle:
        data = handle.read()
    stanza["Filename"] = filename
    stanza["Size"] = str(len(data))
    stanza["SHA256"] = _sha256(data)
    stanza["Description"] = fields["Description"]
    return fields["Architecture"], stanza.dump()


# The checksums a Sources stanza gives of the .dsc and of each file it
# lists: MD5 (Files, which every Sources has) and SHA-256, which apt reads.
CHECKSUMS = (("Files", "md5"), ("Checksums-Sha256", "sha256"))


def _source_stanza(dsc, directory):
    """The Sources stanza of the source package whose .dsc is DSC, its files
    beside it, found at DIRECTORY in the tree: the .dsc's fields, its
    Source as Package, and the checksums of the .dsc and of each file it
    lists."""
    fields = deb822.Dsc(read_text(dsc))
    stanza = deb822.Deb822()
    stanza["Package"] = fields["Source"]
    for name in fields:
        if name != "Source" and not name.startswith("Checksums-") and name != "Files":
            stanza[name] = fields[name]
    stanza["Directory"] = directory
    listed = [os.path.basename(dsc)] + [entry["name"] for entry in fields.get("Checksums-Sha256", [])]
    if len(listed) < 2 or not all(FILE_NAME.fullmatch(name) for name in listed):
        fail(f"nimi: {dsc} lists no files, or a file that is not a plain name beside it: {listed}")
    lines = {field: "" for field, _ in CHECKSUMS}
    for name in listed:
        path = os.path.join(os.path.dirname(dsc), name)
        if not os.path.isfile(path) or os.path.islink(path):
            fail(f"nimi: {dsc} lists {name}, which is no file beside it")
        with open(path, "rb") as handle:
            data = handle.read()
        for field, algorithm in CHECKSUMS:
            lines[field] += f"\n {hashlib.new(algorithm, data).hexdigest()} {len(data)} {name}"
    stanza.update(lines)
    return listed, stanza.dump()


def changelog(deb):
    """The Debian changelog that DEB holds (usr/share/doc/<package>/), as
    text; None where it holds none."""
    package = deb822.Deb822(_dpkg_deb(deb, "--field").decode(errors="replace")).get("Package", "")
    try:
        with tarfile.open(fileobj=io.BytesIO(_dpkg_deb(deb, "--fsys-tarfile"))) as members:
            for name in (f"./usr/share/doc/{package}/changelog.Debian.gz",
                         f"./usr/share/doc/{package}/changelog.gz"):
                try:
                    member = members.getmember(name)
                except KeyError:
                    continue
                if member.isfile():
                    return gzip.decompress(members.extractfile(member).read()).decode("utf-8")
    except (tarfile.TarError, EOFError, OSError, zlib.error, UnicodeDecodeError) as error:
        fail(f"nimi: the changelog of {deb} cannot be read: {error}")
    return None


def change_path(stanza):
    """apt's @CHANGEPATH@ for a package of the index: component/prefix/
    source/source_version, the version without its epoch."""
    source, version = stanza["Package"], stanza["Version"]
    if "Source" in stanza:
        parts = stanza["Source"].split()
        source = parts[0]
        if len(parts) > 1:
            version = parts[1].strip("()")
    prefix = source[:4] if source.startswith("lib") else source[0]
    return f"{COMPONENT}/{prefix}/{source}/{source}_{re.sub(r'^[0-9]+:', '', version)}"


def _gzip(data):
    """DATA gzip-compressed with no name and no time in its header."""
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=0, filename="") as handle:
        handle.write(data)
    return out.getvalue()


def write(debs, out, epoch, architectures, url=None, public_key=None, dscs=()):
    """The tree OUT (made afresh) of the .deb files DEBS, with an index for
    each Debian architecture of ARCHITECTURES, and of the source packages
    whose .dsc files are DSCS (each with its files beside it), dated EPOCH;
    given the URL it is published at and the ASCII-armoured PUBLIC_KEY, its
    nimi.sources and nimi.asc."""
    if os.path.lexists(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, POOL))
    indexes = {arch: [] for arch in architectures}
    changelogs = {}
    for deb in sorted(debs, key=os.path.basename):
        filename = f"{POOL}/{os.path.basename(deb)}"
        shutil.copyfile(deb, os.path.join(out, filename))
        arch, stanza = _stanza(deb, filename)
        if arch not in indexes:
            fail(f"nimi: {deb} is for {arch}, which the machines table has not")
        indexes[arch].append(stanza)
        said = changelog(deb)
        if said is not None:
            path = change_path(deb822.Deb822(stanza))
            if changelogs.setdefault(path, said) != said:
                fail(f"nimi: {deb}'s changelog is not that of the other packages of its version")
    files = []
    for arch in sorted(indexes):
        folder = f"{COMPONENT}/binary-{arch}"
        os.makedirs(os.path.join(out, "dists", SUITE, folder))
        packages = "\n".join(indexes[arch]).encode()
        for name, data in (("Packages", packages), ("Packages.gz", _gzip(packages))):
            with open(os.path.join(out, "dists", SUITE, folder, name), "wb") as handle:
                handle.write(data)
            files.append((f"{folder}/{name}", data))
    if dscs:
        stanzas = []
        for dsc in sorted(dscs, key=os.path.basename):
            listed, stanza = _source_stanza(dsc, POOL)
            for name in listed:
                shutil.copyfile(os.path.join(os.path.dirname(dsc), name), os.path.join(out, POOL, name))
            stanzas.append(stanza)
        folder = f"{COMPONENT}/source"
        os.makedirs(os.path.join(out, "dists", SUITE, folder))
        index = "\n".join(stanzas).encode()
        for name, data in (("Sources", index), ("Sources.gz", _gzip(index))):
            with open(os.path.join(out, "dists", SUITE, folder, name), "wb") as handle:
                handle.write(data)
            files.append((f"{folder}/{name}", data))
    release = deb822.Deb822()
    release["Origin"] = "nimi"
    release["Label"] = "nimi"
    release["Suite"] = SUITE
    release["Codename"] = SUITE
    if url is not None:
        # Where apt changelog finds a package's changelog before it is
        # installed, as Debian's archive has it: changelogs/<@CHANGEPATH@>_changelog.
        release["Changelogs"] = f"{url}/changelogs/@CHANGEPATH@_changelog"
        for path, said in changelogs.items():
            os.makedirs(os.path.join(out, "changelogs", os.path.dirname(path)), exist_ok=True)
            write_text(os.path.join(out, "changelogs", f"{path}_changelog"), said)
    release["Date"] = email.utils.formatdate(int(epoch), usegmt=True)
    release["Architectures"] = " ".join(sorted(indexes))
    release["Components"] = COMPONENT
    release["Description"] = "nimi's packages, as its release makes them"
    release["SHA256"] = "".join(f"\n {_sha256(data)} {len(data):>8} {name}" for name, data in files)
    write_text(os.path.join(out, "dists", SUITE, "Release"), release.dump())
    if url is not None:
        write_text(os.path.join(out, "nimi.sources"), sources(url))
        write_text(os.path.join(out, KEY_FILE), public_key)


# An address a source takes as it is: http, https or a local
# file: folder, of the characters a path needs and nothing that would end
# the field (a blank, a line end).
URL = re.compile(r"(https?://[A-Za-z0-9.-]+(:[0-9]+)?|file:)(/[A-Za-z0-9._~%+-]+)+/?")


def sources(url):
    """nimi.sources: the repository at URL, its packages and their source
    (apt-get source), trusted with the key a user has checked and put in
    CHECKED_KEY alone."""
    if not URL.fullmatch(url):
        fail(f"nimi: {url!r} is no address for an APT source (http, https or file:, with a path)")
    return (f"Types: deb deb-src\nURIs: {url}\nSuites: {SUITE}\nComponents: {COMPONENT}\n"
            f"Signed-By: {CHECKED_KEY}\n")


def _arguments(job):
    job.add_argument("--out", required=True, help="the tree to write")
    job.add_argument("--epoch", required=True)
    job.add_argument("--architecture", action="append", default=[], help="a Debian architecture")
    job.add_argument("--sources", help="nimi.sources to write beside the tree too")
    job.add_argument("--url", help="where the tree is published, for its nimi.sources (with --key)")
    job.add_argument("--key", help="the public key, ASCII-armoured, for its nimi.asc")
    job.add_argument("--dsc", action="append", default=[], help="a source package's .dsc, its files beside it")
    job.add_argument("debs", nargs="+")


def _run(args):
    public_key = None
    if args.key:
        with open(args.key, encoding="utf-8") as handle:
            public_key = handle.read()
    write(args.debs, args.out, args.epoch, args.architecture, args.url, public_key, args.dsc)
    if args.sources:
        write_text(args.sources, sources(args.url))


COMMANDS = {"apt-repository": (_arguments, _run)}
