# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The files users add for the repositories, nimi.sources and nimi.repo,
which only a signed release makes (an unsigned rebuild makes none):
judged from the address the release's source archive gives, as what this
tree's code writes for it (each takes the key from the copy a user
checked)."""

import os
import stat

from .. import Stop, apt_repo, rpm_repo
from .common import RECORD_BYTES, read_text

AFTER = ()
MADE_AGAIN = False  # (not in the rebuild: judged as the release holds it)
KEYED = {"nimi.sources", "nimi.repo"}


def takes(name):
    return name in KEYED


def same(comparison, name):
    """nimi.sources or nimi.repo: what this tree's code writes for the
    address the release's source archive gives (each takes the key from
    the copy a user checked)."""
    if comparison.repositories is None:
        return False, "the source archive names no address for the repositories"
    try:
        want = (apt_repo.sources(f"{comparison.repositories}/apt") if name == "nimi.sources"
                else rpm_repo.repo(f"{comparison.repositories}/rpm"))
    except Stop as stop:
        return False, str(stop)
    if read_text(comparison.paths(name)[0], RECORD_BYTES, name) != want:
        return False, f"not what the address {comparison.repositories} of its source archive gives"
    return True, f"what the address {comparison.repositories} of its source archive gives"


def compare(comparison, name):
    signed = comparison.paths(name)[0]
    if not os.path.lexists(signed) or not stat.S_ISREG(os.lstat(signed).st_mode):
        return "different", "different: not a regular file of the release"
    same_, said = same(comparison, name)
    return ("same", f"a signed release's alone, {said}") if same_ else ("different", f"different: {said}")
