# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""SHA256SUMS (or a rebuild's nimi-<version>+b<n>.SHA256SUMS): read as
sha256sum writes it, of plain file names; the same, byte for byte, once
the release's checksums of the files judged before are the rebuild's and
the files only a signed release makes are left out."""

import re

from .. import fail
from . import build_record, keyed, manifest, rpm, sbom, windows_zip
from .common import FILE_NAME, TEXT_BYTES, read_text

AFTER = (rpm, windows_zip, sbom, build_record, manifest)
SUMS = re.compile(r"SHA256SUMS|nimi-[0-9.]+\+b[0-9]+\.SHA256SUMS")


def takes(name):
    return bool(SUMS.fullmatch(name))


def check_sums(path):
    """SHA256SUMS as sha256sum writes it, of plain file names: (sum, name) pairs."""
    pairs = []
    for line in read_text(path, TEXT_BYTES, "SHA256SUMS").splitlines():
        match = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
        if not match or not FILE_NAME.fullmatch(match.group(2)):
            fail(f"rebuild: {path} holds the line {line!r}, which is not a checksum of a plain file")
        pairs.append(match.groups())
    return pairs


def same(comparison, name, judged):
    """SHA256SUMS: the same, byte for byte, once the release's checksums
    of the files JUDGED are the rebuild's."""
    signed, again = comparison.paths(name)
    check_sums(signed)
    text = "".join(line for line in read_text(signed, TEXT_BYTES, "SHA256SUMS").splitlines(True)
                   if line.rstrip("\n").split("  ", 1)[-1] not in keyed.KEYED)
    text = comparison.resummed(text, judged, lambda digest, size, file: f"{digest}  {file}\n")
    return text == read_text(again, TEXT_BYTES, "SHA256SUMS")


def compare(comparison, name):
    judged = comparison.stripped + comparison.accepted
    if not judged:
        return "different", f"different{comparison.summary(name)}"
    if same(comparison, name, judged):
        return "same", "different, in the checksums of the signed files and the build record alone"
    return "different", "different"
