# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The release's manifest: the same, once the release's checksums of the
files judged before are the rebuild's and the files only a signed release
makes are left out."""

from .. import artifacts
from . import build_record, keyed, rpm, sbom, windows_zip

AFTER = (rpm, windows_zip, sbom, build_record)


def takes(name):
    return name.endswith(".manifest.json")


def same(comparison, name, judged):
    """The release's manifest: the same, once the release's checksums of
    the files JUDGED are the rebuild's and the files only a signed
    release makes (KEYED) are left out."""
    signed, again = comparison.paths(name)
    one, other = artifacts.read_manifest(signed), artifacts.read_manifest(again)
    rebuilt = {entry["name"]: entry["sha256"] for entry in other["files"]}
    kept = []
    for entry in one["files"]:
        if entry["name"] in keyed.KEYED:
            continue
        if entry["name"] in judged:
            entry = {**entry, "sha256": rebuilt.get(entry["name"])}
        kept.append(entry)
    return {**one, "files": kept} == other


def compare(comparison, name):
    judged = comparison.stripped + comparison.accepted
    if judged and same(comparison, name, judged):
        return "accepted", ("different, in the checksums of the signed files and the build"
                            " record, and the files a signed release alone makes")
    return "different", f"different{comparison.summary(name)}"
