# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""What every comparison of a release with its rebuild reads by: the
rebuild's one voice, checksums, and bounded reads of a release's files,
which are data and hostile until shown otherwise."""

import hashlib
import os
import re
import stat

from .. import fail
from ..artifacts import FILE_NAME  # (a release's grammar of a file name, for every kind)

__all__ = ["FILE_NAME", "PACKAGE", "ARCHITECTURE", "RECORD_BYTES", "TEXT_BYTES", "ARTIFACT_BYTES", "say",
           "sha256", "read_bounded", "read_text"]

# The grammars of what a release gives (Debian policy 5.6.1, 5.6.7).
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]+")
ARCHITECTURE = re.compile(r"[a-z0-9][a-z0-9-]*")
# What a release's files may be, at most.
RECORD_BYTES = 1 << 20
TEXT_BYTES = 64 << 20  # SHA256SUMS, an SBOM, what the root lists
ARTIFACT_BYTES = 512 << 20  # a package, a zip, and each member unpacked


def say(message):
    print(f"rebuild: {message}", flush=True)


def sha256(path, kind="sha256"):
    digest = hashlib.new(kind)
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_bounded(path, limit, what):
    """The bytes of a regular file of at most LIMIT bytes."""
    info = os.lstat(path)
    if not stat.S_ISREG(info.st_mode):
        fail(f"rebuild: {what} {path} is not a regular file")
    if info.st_size > limit:
        fail(f"rebuild: {what} {path} is {info.st_size} bytes, more than {limit}")
    with open(path, "rb") as handle:
        return handle.read(limit + 1)


def read_text(path, limit, what):
    try:
        return read_bounded(path, limit, what).decode("utf-8")
    except UnicodeDecodeError:
        fail(f"rebuild: {what} {path} is not UTF-8 text")
