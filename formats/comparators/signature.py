# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""A signature (.asc): not made again, for the rebuild signs nothing; what
it signs is judged as its own file."""

AFTER = ()
MADE_AGAIN = False


def takes(name):
    return name.endswith(".asc")


def compare(_comparison, _name):
    return "skipped", "a signature, not made again"
