# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The formats package's tests import it from the top of the tree."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.dont_write_bytecode = True

from formats import components  # noqa: E402


def row(part, package, version, source=None, source_version=None, root="/", arch="amd64",
        files="/usr/lib/x.a", built_using=""):
    """A line of components.tsv."""
    return "\t".join([part, components.PART[part].licence, package, version, arch,
                      source or package, source_version or version, root, files, built_using])


@pytest.fixture
def listing(tmp_path):
    """Writes a components.tsv of the lines given and returns its path."""
    def write(*lines):
        path = tmp_path / "components.tsv"
        path.write_text("".join(line + "\n" for line in lines))
        return str(path)
    return write


@pytest.fixture
def package_root(tmp_path):
    """A root holding the Debian copyright files of the packages given, with
    the GCC Runtime Library Exception quoted in each."""
    def make(*packages):
        root = tmp_path / "root"
        for package in packages:
            doc = root / "usr/share/doc" / package
            doc.mkdir(parents=True)
            (doc / "copyright").write_text(
                f"Files: *\nCopyright: the {package} authors\n\n"
                "GCC RUNTIME LIBRARY EXCEPTION\n\nVersion 3.1\n\n"
                "meet the requirements of the license of GCC.\nafter it\n")
        return str(root)
    return make
