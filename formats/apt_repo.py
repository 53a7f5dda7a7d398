# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""An APT repository of the release's .deb packages, a tree to publish as
it is:

    pool/main/n/nimi/<each .deb, unchanged>
    dists/stable/main/binary-<arch>/Packages, Packages.gz
    dists/stable/Release   (InRelease and Release.gpg beside it, which the
                            release signs)

and nimi.sources, the one file a user adds to /etc/apt/sources.list.d/:
the repository's address and its public key in Signed-By, so that apt
trusts this key for this repository alone. Nothing in it depends on when
it is made (the Release's Date is SOURCE_DATE_EPOCH's), and it has no
Valid-Until, which would have a repository that nobody re-signs go stale.
"""

import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess

from debian import deb822

from . import fail, write_text

SUITE = "stable"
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


def _stanza(deb, filename):
    """The Packages stanza of the .deb DEB, found at FILENAME in the tree:
    every control field of the package, as apt-ftparchive keeps them."""
    control = subprocess.run(["dpkg-deb", "--field", deb], capture_output=True, text=True, check=True).stdout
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


def _gzip(data):
    """DATA gzip-compressed with no name and no time in its header."""
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=0, filename="") as handle:
        handle.write(data)
    return out.getvalue()


def write(debs, out, epoch, architectures):
    """The tree OUT (made afresh) of the .deb files DEBS, with an index for
    each Debian architecture of ARCHITECTURES, dated EPOCH."""
    if os.path.lexists(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, POOL))
    indexes = {arch: [] for arch in architectures}
    for deb in sorted(debs, key=os.path.basename):
        filename = f"{POOL}/{os.path.basename(deb)}"
        shutil.copyfile(deb, os.path.join(out, filename))
        arch, stanza = _stanza(deb, filename)
        if arch not in indexes:
            fail(f"nimi: {deb} is for {arch}, which the machines table has not")
        indexes[arch].append(stanza)
    files = []
    for arch in sorted(indexes):
        folder = f"{COMPONENT}/binary-{arch}"
        os.makedirs(os.path.join(out, "dists", SUITE, folder))
        packages = "\n".join(indexes[arch]).encode()
        for name, data in (("Packages", packages), ("Packages.gz", _gzip(packages))):
            with open(os.path.join(out, "dists", SUITE, folder, name), "wb") as handle:
                handle.write(data)
            files.append((f"{folder}/{name}", data))
    release = deb822.Deb822()
    release["Origin"] = "nimi"
    release["Label"] = "nimi"
    release["Suite"] = SUITE
    release["Codename"] = SUITE
    release["Date"] = email.utils.formatdate(int(epoch), usegmt=True)
    release["Architectures"] = " ".join(sorted(indexes))
    release["Components"] = COMPONENT
    release["Description"] = "nimi's packages, as its release makes them"
    release["SHA256"] = "".join(f"\n {_sha256(data)} {len(data):>8} {name}" for name, data in files)
    write_text(os.path.join(out, "dists", SUITE, "Release"), release.dump())


# An address a source takes as it is: http, https or a local
# file: folder, of the characters a path needs and nothing that would end
# the field (a blank, a line end).
URL = re.compile(r"(https?://[A-Za-z0-9.-]+(:[0-9]+)?|file:)(/[A-Za-z0-9._~%+-]+)+/?")


def sources(url, public_key):
    """nimi.sources: the repository at URL, trusted with the ASCII-armoured
    PUBLIC_KEY alone."""
    if not URL.fullmatch(url):
        fail(f"nimi: {url!r} is no address for an APT source (http, https or file:, with a path)")
    key = "\n".join(f" {line}" if line.strip() else " ." for line in public_key.strip().splitlines())
    return (f"Types: deb\nURIs: {url}\nSuites: {SUITE}\nComponents: {COMPONENT}\n"
            f"Signed-By:\n{key}\n")


def _arguments(job):
    job.add_argument("--out", required=True, help="the tree to write")
    job.add_argument("--epoch", required=True)
    job.add_argument("--architecture", action="append", default=[], help="a Debian architecture")
    job.add_argument("--sources", help="nimi.sources to write, with --url and --key")
    job.add_argument("--url", help="where the tree is published")
    job.add_argument("--key", help="the public key, ASCII-armoured")
    job.add_argument("debs", nargs="+")


def _run(args):
    write(args.debs, args.out, args.epoch, args.architecture)
    if args.sources:
        with open(args.key, encoding="utf-8") as handle:
            write_text(args.sources, sources(args.url, handle.read()))


COMMANDS = {"apt-repository": (_arguments, _run)}
