# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The repositories' trees, apt/ and rpm/, each made again by this tree's
code from the release's own packages once those are judged: each file the
same but the signatures and the public key."""

import os
import stat

from .. import Stop, apt_repo, rpm_repo
from .common import ARCHITECTURE, FILE_NAME, RECORD_BYTES, read_text, sha256

TREES = {"apt": {f"dists/{apt_repo.SUITE}/InRelease", f"dists/{apt_repo.SUITE}/Release.gpg"},
         "rpm": {"repodata/repomd.xml.asc", rpm_repo.KEY_FILE}}
TREE_FILES = 1000


def tree_files(top):
    """The files of the tree TOP, by path within it; None where it holds
    what no repository does (a link, a device, a name not of its form,
    more files than a repository has)."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            if not FILE_NAME.fullmatch(name) or not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                return None
            if stat.S_ISREG(mode):
                found[os.path.relpath(path, top)] = path
        if len(found) > TREE_FILES:
            return None
    return found


def same(comparison, name):
    """The repository NAME (apt or rpm): the same where this tree's code,
    given the release's packages and source package (judged before), its public key (the
    RPM tree's, with which the APT tree's signatures are checked too) and
    the address its source archive gives, makes each file of it again,
    but the signatures."""
    top = os.path.join(comparison.dist, name)
    held = tree_files(top)
    if held is None:
        return False, "it holds a link, a device or a name not of a repository's files"
    key = os.path.join(comparison.dist, "rpm", rpm_repo.KEY_FILE)
    if not os.path.lexists(key) or not stat.S_ISREG(os.lstat(key).st_mode) \
            or os.path.getsize(key) > RECORD_BYTES:
        return False, f"the release holds no public key rpm/{rpm_repo.KEY_FILE} of a key's size"
    public_key = read_text(key, RECORD_BYTES, "the public key")
    url = f"{comparison.repositories}/{name}" if comparison.repositories else None
    kind = ".deb" if name == "apt" else ".rpm"
    packages = sorted(os.path.join(comparison.dist, one) for one in os.listdir(comparison.dist)
                      if one.endswith(kind) and FILE_NAME.fullmatch(one))
    again = os.path.join(comparison.scratch, f"{name}-again")
    if name == "apt":
        architectures = sorted({os.path.basename(one)[:-4].rsplit("_", 1)[-1] for one in packages})
        if not all(ARCHITECTURE.fullmatch(arch) for arch in architectures):
            return False, "its packages' names give no Debian architecture"
    try:
        if name == "apt":
            dscs = sorted(os.path.join(comparison.dist, one) for one in os.listdir(comparison.dist)
                          if one.endswith(".dsc") and FILE_NAME.fullmatch(one))
            apt_repo.write(packages, again, comparison.epoch, architectures, url, public_key, dscs)
        else:
            rpm_repo.write(packages, again, comparison.epoch, public_key, url)
    except Stop as stop:
        return False, str(stop)
    made = tree_files(again)
    differ = sorted(path for path in set(held) | set(made) if path not in TREES[name]
                    and (path not in held or path not in made or sha256(held[path]) != sha256(made[path])))
    missing = sorted(TREES[name] - set(held))
    if differ or missing:
        return False, f"{', '.join(differ + [f'{path} (none)' for path in missing])}"
    return True, (f"the tree its packages give, made again, but {' and '.join(sorted(TREES[name]))},"
                  " which are not")


def compare(comparison, name):
    if name not in TREES:
        return "different", f"different: a folder, which a release makes none of but {', '.join(TREES)}"
    if comparison.epoch is None:
        same_, said = False, "the build record gives no SOURCE_DATE_EPOCH to date it by"
    else:
        same_, said = same(comparison, name)
    return ("same", said) if same_ else ("different", f"different: {said}")
