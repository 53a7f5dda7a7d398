# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The file formats of nimi's builds and releases: the components a link put
into a binary, their notices, the Debian copyright file, the SBOMs, the apt
lists, the sysroots and the build record. CMake builds and
calls these; run them as /usr/bin/python3 <top>/formats <job> ... (see
__main__.py), with Debian's python3-apt and python3-debian."""

class Stop(Exception):
    """A job that cannot go on, with what to tell the user."""


def fail(message):
    raise Stop(message)


def read_text(path):
    """A file's text, byte for byte (what is not UTF-8 kept as it is)."""
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as handle:
        return handle.read()


def write_text(path, text):
    with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as handle:
        handle.write(text)

