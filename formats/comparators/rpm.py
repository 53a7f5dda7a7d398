# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""An .rpm: the same where its lead, header and payload are the rebuild's
byte for byte, and its signature header holds the rebuild's values but for
the signatures and the room kept for them."""

from .common import ARTIFACT_BYTES, read_bounded

AFTER = ()


def takes(name):
    return name.endswith(".rpm")


# The tags of an rpm's signature header that signing adds or changes: the
# signatures, and the room kept free for them (rpm's rpmtag.h).
RPM_SIGNATURE_TAGS = {267, 268, 1002, 1005, 1008}
RPM_REGION = 62
RPM_ALIGN = {3: 2, 4: 4, 5: 8}
RPM_SIZE = {0: 0, 1: 1, 2: 1, 3: 2, 4: 4, 5: 8}


def rpm_parts(data):
    """An rpm's lead, its signature header's values by tag, and the bytes
    after it (header and payload), or a reason it is not an rpm of that
    form: every byte of the signature header must be one of its values,
    the region that closes it, or padding of zeros."""
    if len(data) < 112 or data[:4] != b"\xed\xab\xee\xdb" or data[96:104] != b"\x8e\xad\xe8\x01\0\0\0\0":
        return None, "it is no rpm"
    count, size = int.from_bytes(data[104:108], "big"), int.from_bytes(data[108:112], "big")
    store_start = 112 + 16 * count
    end = store_start + size
    if count > 1000 or end > len(data):
        return None, "its signature header is cut short"
    store = data[store_start:end]
    values, spans = {}, []
    for i in range(count):
        tag, kind, offset, number = (int.from_bytes(data[112 + 16 * i + 4 * j:116 + 16 * i + 4 * j],
                                                    "big") for j in range(4))
        if tag in values or offset >= size:
            return None, f"its signature header has tag {tag} twice, or out of bounds"
        if kind in RPM_SIZE:
            length = RPM_SIZE[kind] * number
        elif kind == 7:
            length = number
        elif kind in (6, 8, 9):
            length, left = 0, number if kind != 6 else 1
            while left:
                stop = store.find(b"\0", offset + length)
                if stop < 0:
                    return None, "a string of its signature header is not closed"
                length, left = stop + 1 - offset, left - 1
        else:
            return None, f"its signature header has a value of unknown type {kind}"
        if offset + length > size:
            return None, "a value of its signature header runs past its end"
        values[tag] = store[offset:offset + length]
        spans.append((offset, offset + length, RPM_ALIGN.get(kind, 1)))
    if values.get(RPM_REGION) != (RPM_REGION.to_bytes(4, "big") + (7).to_bytes(4, "big")
                                  + (-16 * count).to_bytes(4, "big", signed=True)
                                  + (16).to_bytes(4, "big")):
        return None, "its signature header has no region of the usual form"
    at = 0
    for start, stop, align in sorted(spans):
        if start < at or store[at:start] != b"\0" * (start - at) or start - at >= max(align, 1):
            return None, "its signature header holds bytes that are no value of it"
        at = stop
    padded = end + (-end % 8)
    if at != size or data[end:padded] != b"\0" * (padded - end):
        return None, "its signature header holds bytes that are no value of it"
    return (data[:96], values, data[padded:]), ""


def same(comparison, name):
    """An .rpm: the same where its lead, header and payload are the
    rebuild's byte for byte, and its signature header holds the
    rebuild's values but for the signatures and the room kept for them."""
    parts = []
    for path in comparison.paths(name):
        part, why = rpm_parts(read_bounded(path, ARTIFACT_BYTES, "the package"))
        if not part:
            return False, f"{path}: {why}"
        parts.append(part)
    (lead, signed, rest), (again_lead, unsigned, again_rest) = parts
    if lead != again_lead or rest != again_rest:
        return False, "its lead, header or payload differ"
    for tag in set(signed) | set(unsigned):
        if tag not in RPM_SIGNATURE_TAGS and tag != RPM_REGION and signed.get(tag) != unsigned.get(tag):
            return False, f"its signature header differs in tag {tag}, which is no signature"
    return True, ("the same once its signature is taken off: its lead, header and payload"
                  " the rebuild's byte for byte, and its signature header but for the"
                  " signature")


def compare(comparison, name):
    return comparison.readable(same, name)
