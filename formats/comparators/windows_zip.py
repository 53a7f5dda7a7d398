# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""A zip (the Windows one): the same where the rebuild's members, with each
.exe the release's once osslsigncode remove-signature gives the rebuild's
.exe back from it, make the release's zip again byte for byte. The
checksums of the signed programs and of the rebuild's unsigned ones are
kept (comparison.exe_sums), for the SBOMs that name them."""

import calendar
import os
import re
import shutil
import subprocess
import zipfile
import zlib

from .. import archives
from .common import ARTIFACT_BYTES, FILE_NAME, sha256

AFTER = ()


def takes(name):
    return name.endswith(".zip")


def zip_members(path):
    """The member names of a zip, each of bounded size, or None."""
    try:
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
    except (zipfile.BadZipFile, OSError):
        return None
    if any(info.file_size > ARTIFACT_BYTES for info in infos):
        return None
    return [info.filename for info in infos]


def unzip(path, folder):
    """Unpacks a zip whose members are one folder of plain files, reading
    each with bounded memory; its members' names in order."""
    names = zip_members(path)
    if not names:
        return None
    top = names[0]
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._+-]*/", top):
        return None
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist()[1:]:
                name = info.filename[len(top):]
                if not info.filename.startswith(top) or not FILE_NAME.fullmatch(name):
                    return None
                target = os.path.join(folder, top, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with archive.open(info) as source, open(target, "wb") as sink:
                    shutil.copyfileobj(source, sink, 1 << 20)
    except (zipfile.BadZipFile, OSError, EOFError, zlib.error):  # a cut or changed member
        return None
    return names


def same(comparison, name):
    """A zip: the same where the rebuild's members, with each .exe the
    release's once osslsigncode remove-signature gives the rebuild's
    .exe back from it, make the release's zip again byte for byte."""
    signed, again = comparison.paths(name)
    scratch = os.path.join(comparison.scratch, name)
    names = [unzip(path, os.path.join(scratch, side))
             for side, path in (("signed", signed), ("unsigned", again))]
    if not names[0] or not names[1]:
        return False, "it does not unpack as one folder of plain files"
    if names[0] != names[1]:
        return False, "its members differ"
    top = names[1][0].rstrip("/")
    with zipfile.ZipFile(again) as archive:  # its time, as zip wrote it at UTC
        epoch = calendar.timegm((*archive.infolist()[0].date_time, 0, 0, 0))
    # The recipe makes the rebuild's own zip again, or it is not the release's recipe.
    remade = os.path.join(scratch, "remade.zip")
    archives.write_zip(os.path.join(scratch, "unsigned"), top, epoch, remade)
    if sha256(remade) != sha256(again):
        return False, "the rebuild's zip is not made again by the release's recipe"
    stripped, sums = [], []
    for member in names[1][1:]:
        one = os.path.join(scratch, "signed", member)
        other = os.path.join(scratch, "unsigned", member)
        if member.endswith(".exe") and sha256(one) != sha256(other):
            removed = subprocess.run(["osslsigncode", "remove-signature", "-in", one,
                                      "-out", one + ".unsigned"], capture_output=True)
            if removed.returncode or sha256(one + ".unsigned") != sha256(other):
                return False, f"{member} differs, also once its signature is taken off"
            sums.append((sha256(one), sha256(other)))
            shutil.copyfile(one, other)
            stripped.append(member)
    archives.write_zip(os.path.join(scratch, "unsigned"), top, epoch, remade)
    if sha256(remade) != sha256(signed):
        return False, ("the rebuild's members with the release's signed programs do not"
                       " make the release's zip")
    comparison.exe_sums += sums
    return True, (f"identical once osslsigncode remove-signature takes the signature off"
                  f" {', '.join(stripped) or 'nothing'}: the rebuild's members with the"
                  " release's signed programs make the release's zip byte for byte")


def compare(comparison, name):
    return comparison.readable(same, name)
