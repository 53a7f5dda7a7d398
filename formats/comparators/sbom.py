# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""An SBOM: of a signed program, the same, byte for byte, once the signed
program's checksum is the unsigned one's and the serial number, a name of
the content, is the rebuild's; of any other, byte for byte."""

import re

from . import windows_zip
from .common import TEXT_BYTES, read_text

AFTER = (windows_zip,)  # the signed programs' checksums


def takes(name):
    return name.endswith(".cdx.json")


def same(comparison, name):
    """An SBOM of a signed program: the same, byte for byte, once the
    signed program's checksum is the unsigned one's and the serial
    number, a name of the content, is the rebuild's."""
    texts = [read_text(path, TEXT_BYTES, "the SBOM") for path in comparison.paths(name)]
    serials = [re.findall(r'"serialNumber": "(urn:uuid:[0-9a-f-]{36})"', text) for text in texts]
    if len(serials[0]) != 1 or len(serials[1]) != 1:
        return False, "it has not one serial number"
    replaced = texts[0].replace(serials[0][0], serials[1][0])
    for signed, unsigned in comparison.exe_sums:
        replaced = replaced.replace(signed, unsigned)
    if replaced == texts[1]:
        return True, ("identical but for the signed program's checksum and the serial number"
                      " that names the content")
    return False, ""  # compared below, as any other file


def compare(comparison, name):
    if not comparison.exe_sums:
        return "different", f"different{comparison.summary(name)}"
    return comparison.readable(same, name)
