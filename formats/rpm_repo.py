# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""An RPM repository of the release's signed .rpm packages, a tree to
publish as it is: the packages, repodata/ (createrepo_c, every time in it
SOURCE_DATE_EPOCH's, so that one commit and one key make the same bytes),
repodata/repomd.xml.asc beside it, which the release signs, and the public
key, RPM-GPG-KEY-nimi; and nimi.repo, in the tree and beside it, the one
file a dnf or zypper user adds: the tree's address, with the packages' and
the metadata's signatures checked against that key, as the user checked
it."""

import os
import shutil
import subprocess

from . import fail, write_text
from .apt_repo import URL

KEY_FILE = "RPM-GPG-KEY-nimi"
# Where a user puts the key once its fingerprint is checked (README.md):
# nimi.repo takes the key from there, never from whoever serves the tree,
# who could serve a key of its own with metadata it signed.
CHECKED_KEY = f"/etc/pki/rpm-gpg/{KEY_FILE}"


def write(rpms, out, epoch, public_key, url=None):
    """The tree OUT (made afresh) of the .rpm files RPMS, dated EPOCH, with
    the ASCII-armoured PUBLIC_KEY; given the URL it is published at, its
    nimi.repo."""
    if os.path.lexists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    for rpm in sorted(rpms, key=os.path.basename):
        copy = os.path.join(out, os.path.basename(rpm))
        shutil.copyfile(rpm, copy)
        os.utime(copy, (int(epoch), int(epoch)))  # createrepo_c records each file's time
    write_text(os.path.join(out, KEY_FILE), public_key)
    if url is not None:
        write_text(os.path.join(out, "nimi.repo"), repo(url))
    made = subprocess.run(["createrepo_c", "--revision", str(epoch), "--set-timestamp-to-revision",
                           "--simple-md-filenames", "--no-database", "--workers", "1", "--quiet", out],
                          capture_output=True, text=True)
    if made.returncode:
        fail(f"nimi: createrepo_c could not index {out}:\n{made.stderr}")


def repo(url):
    """nimi.repo: the repository at URL, its packages and metadata signed by
    the key a user has checked and put in CHECKED_KEY. Its metadata is
    fetched again as distributions' update repositories have it, so that a
    plain upgrade brings a rebuild: by dnf once it is six hours old
    (metadata_expire, as Fedora's updates), by zypper when it refreshes its
    repositories (autorefresh, as openSUSE's update repositories; dnf
    ignores the key). A file: address is written file:///<path>, the form
    librepo joins names to (with file:/ it fetches repomd.xml.asc from a
    wrong path)."""
    if not URL.fullmatch(url):
        fail(f"nimi: {url!r} is no address for an RPM repository (http, https or file:, with a path)")
    if url.startswith("file:") and not url.startswith("file://"):
        url = "file://" + url[len("file:"):]
    return (f"[nimi]\nname=nimi\nbaseurl={url}\nenabled=1\nautorefresh=1\nmetadata_expire=6h\n"
            f"gpgcheck=1\nrepo_gpgcheck=1\ngpgkey=file://{CHECKED_KEY}\n")


def _arguments(job):
    job.add_argument("--out", required=True, help="the tree to write")
    job.add_argument("--epoch", required=True)
    job.add_argument("--key", required=True, help="the public key, ASCII-armoured")
    job.add_argument("--repo", help="nimi.repo to write beside the tree too, with --url")
    job.add_argument("--url", help="where the tree is published, for its nimi.repo")
    job.add_argument("rpms", nargs="+")


def _run(args):
    with open(args.key, encoding="utf-8") as handle:
        write(args.rpms, args.out, args.epoch, handle.read(), args.url)
    if args.repo:
        write_text(args.repo, repo(args.url))


COMMANDS = {"rpm-repository": (_arguments, _run)}
