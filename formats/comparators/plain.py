# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Any other file (the source archive, the .deb and Linux archives, the
module, the image, the source package): the same byte for byte alone."""

AFTER = ()


def takes(_name):
    return True


def compare(comparison, name):
    return "different", f"different{comparison.summary(name)}"
