# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""How the rebuild judges each file of a release against the one it made
again: one module a kind of file, as diffoscope keeps its comparators.
Each says which files it takes (takes), which kinds' verdicts it reads and
so comes after (AFTER), and how two are the same (same, and compare, the
verdict the run says); KINDS lists them, and the first that takes a name
judges it. A kind is MADE_AGAIN unless it says otherwise: the file must be
in both, a regular file in each, and is "identical" where the bytes are.
The run judges every file of the release folder in the order the kinds'
AFTER gives, then its folders, the repositories' trees (tree.py), from
the packages judged before them.

A verdict is "same", "stripped" (the same once signatures are taken off:
the checksums of those files differ, and what lists them is judged with
that), "accepted" (a difference each file of its kind explains: the build
record, the manifest), "skipped" (a signature, not made again) or
"different"."""

import os
import re
import shutil
import stat
import subprocess
import zipfile
import zlib

from . import (build_record, checksums, keyed, manifest, plain, rpm, sbom, signature, tree,
               windows_zip)
from .common import FILE_NAME, TEXT_BYTES, read_text, say, sha256

KINDS = (signature, keyed, rpm, windows_zip, sbom, build_record, manifest, checksums, plain)


def rank(kind):
    """How late KIND is judged: after every kind its AFTER names."""
    return 1 + max(map(rank, kind.AFTER)) if kind.AFTER else 0


def kind_of(name):
    return next(kind for kind in KINDS if kind.takes(name))


class Comparison:
    """The release in DIST against the one made again in REBUILT (a folder
    holding dist/, unserved.txt and installed.txt), in SCRATCH: what every
    kind reads."""

    def __init__(self, dist, rebuilt, scratch, packages, epoch=None, repositories=None):
        self.dist, self.rebuilt, self.scratch = dist, os.path.join(rebuilt, "dist"), scratch
        self.epoch = epoch  # when the release was made, which dates its repositories
        self.repositories = repositories  # where its source archive says they are published
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.exe_sums = []  # signed and unsigned nimi.exe checksums, in pairs
        self.stripped, self.accepted = [], []  # the files judged so, so far
        # What was taken at another version, and what was installed besides.
        self.other_versions = set()
        listing = read_text(os.path.join(rebuilt, "unserved.txt"), TEXT_BYTES, "the list")
        for line in listing.split():
            self.other_versions.add(re.sub(r"[:=].*", "", line))
            say(f"the registry no longer serves {line}: taken at the newest")
        listed = {name for name, _, _ in packages}
        self.installed = read_text(os.path.join(rebuilt, "installed.txt"), TEXT_BYTES,
                                   "the list").splitlines()
        besides = [line for line in self.installed if line.split(" ")[0] not in listed]
        self.other_versions |= {line.split(" ")[0] for line in besides}
        if besides:
            say(f"installed besides the .buildinfo's packages: {', '.join(besides)}")

    def paths(self, name):
        return os.path.join(self.dist, name), os.path.join(self.rebuilt, name)

    def readable(self, same, name):
        """The verdict of SAME on NAME, a file of its format: stripped where
        the same, or different, saying why (or diffoscope's summary)."""
        try:
            same_, said = same(self, name)
        except (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error) as error:
            same_, said = False, f"it cannot be read as its format: {error}"
        if same_:
            return "stripped", said
        if said:
            return "different", f"different: {said}"
        return "different", f"different{self.summary(name)}"

    def resummed(self, text, judged, line):
        """TEXT with the release's checksums of the files JUDGED replaced by
        the rebuild's, each in the form LINE(digest, size, name) gives."""
        for file in judged:
            signed, again = self.paths(file)
            for kind in ("md5", "sha1", "sha256"):
                text = text.replace(line(sha256(signed, kind), os.path.getsize(signed), file),
                                    line(sha256(again, kind), os.path.getsize(again), file))
        return text

    def summary(self, name):
        if not shutil.which("diffoscope"):
            return ""
        said = subprocess.run(["diffoscope", "--no-progress", "--text", "-", *self.paths(name)],
                              capture_output=True, text=True).stdout
        return "\n" + said[:2000]

    def judged(self, name):
        """The verdict on the file NAME and what to say of it."""
        if not FILE_NAME.fullmatch(name):
            return "different", "different: not a plain file name"
        kind = kind_of(name)
        if getattr(kind, "MADE_AGAIN", True):
            signed, again = self.paths(name)
            if not os.path.lexists(again):
                return "different", "different: not made again"
            if not os.path.lexists(signed):
                return "different", f"different: made again, but not in {self.dist}"
            if not all(stat.S_ISREG(os.lstat(path).st_mode) for path in (signed, again)):
                return "different", "different: not a regular file in both"
            if sha256(signed) == sha256(again):
                return "same", "identical"
        return kind.compare(self, name)

    def run(self):
        """Compares every file, then every folder; returns those that differ."""
        names = {name for folder in (self.dist, self.rebuilt) for name in os.listdir(folder)
                 if not os.path.isdir(os.path.join(folder, name))
                 or os.path.islink(os.path.join(folder, name))}
        folders = {name for name in os.listdir(self.dist) if name not in names}
        failed = []
        for name in sorted(names, key=lambda name: (rank(kind_of(name)), name)):
            verdict, said = self.judged(name)
            say(f"{name}: {said}" if FILE_NAME.fullmatch(name) else f"{name!r}: {said}")
            if verdict == "different":
                failed.append(name)
            elif verdict in ("stripped", "accepted"):
                getattr(self, verdict).append(name)
        # The repositories last, from the packages judged above.
        for name in sorted(folders):
            verdict, said = tree.compare(self, name)
            say(f"{name}/: {said}" if name in tree.TREES else f"{name!r}: {said}")
            if verdict == "different":
                failed.append(name)
        return failed
