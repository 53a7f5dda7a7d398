# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The SBOM read as Trivy and grype read it (tests/scanners.py): on the
machines whose parts come from cross packages, each part is found under the
source its advisories are filed under; and the reading itself catches an
SBOM that would hide a part from either scanner."""

import copy
import json
import os
import sys

import pytest

from conftest import row
from formats import sbom

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import scanners  # noqa: E402

CROSS_BASE = "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)"
MACHINES = {
    "x86_64": ({"target": "x86_64", "system": "linux", "cpu": "x86_64", "debarch": "amd64"}, [
        row("libgcc", "libgcc-12-dev", "12.2.0-14+deb12u1", "gcc-12"),
        row("libstdc++", "libstdc++-12-dev", "12.2.0-14+deb12u1", "gcc-12"),
        row("glibc", "libc6-dev", "2.36-9+deb12u15", "glibc")]),
    "riscv64": ({"target": "riscv64", "system": "linux", "cpu": "riscv64", "debarch": "riscv64"}, [
        row("glibc", "libc6-dev-riscv64-cross", "2.36-8cross1", "cross-toolchain-base-ports", "62",
            arch="all", built_using=CROSS_BASE),
        row("libgcc", "libgcc-12-dev-riscv64-cross", "12.2.0-13cross1", "gcc-12-cross-ports", "12",
            arch="all", built_using="gcc-12 (= 12.2.0-13)"),
        row("libstdc++", "libstdc++-12-dev-riscv64-cross", "12.2.0-13cross1", "gcc-12-cross-ports",
            "12", arch="all", built_using="gcc-12 (= 12.2.0-13)")]),
    "windows": ({"target": "windows", "system": "windows", "cpu": "x86_64"}, [
        row("libgcc", "gcc-mingw-w64-x86-64-posix", "12.2.0-14+deb12u1+25.2+b1", "gcc-mingw-w64",
            "25.2", built_using="gcc-12 (= 12.2.0-14+deb12u1)"),
        row("mingw-w64", "mingw-w64-x86-64-dev", "10.0.0-3", "mingw-w64", arch="all")]),
    "wasm": ({"target": "wasm", "system": "wasi", "cpu": "wasm32"}, [
        row("libc++", "libc++-14-dev-wasm32", "1:14.0.6-12", "llvm-toolchain-14", arch="all"),
        row("wasi-libc", "wasi-libc", "0.0~git20220510.9886d3d-2", arch="all")]),
}


def made(tmp_path, machine):
    row_, lines = MACHINES[machine]
    listing = tmp_path / "components.tsv"
    listing.write_text("".join(line + "\n" for line in lines))
    binary = tmp_path / "nimi"
    binary.write_bytes(b"nimi")
    said = json.loads(sbom.text(sbom.document(str(listing), str(binary), "1.4.0", row_)))
    return said, lines


def sources(found):
    return sorted(set(found.values()))


@pytest.mark.parametrize("machine, found", [
    ("x86_64", [("gcc-12", "12.2.0-14+deb12u1"), ("glibc", "2.36-9+deb12u15")]),
    ("riscv64", [("cross-toolchain-base-ports", "62"), ("gcc-12", "12.2.0-13"),
                 ("gcc-12-cross-ports", "12"), ("glibc", "2.36-8")]),
    ("windows", [("gcc-12", "12.2.0-14+deb12u1"), ("gcc-mingw-w64", "25.2"),
                 ("mingw-w64", "10.0.0-3")]),
    ("wasm", [("llvm-toolchain-14", "1:14.0.6-12"), ("wasi-libc", "0.0~git20220510.9886d3d-2")]),
])
def test_both_scanners_find_every_part_under_its_upstream_source(tmp_path, machine, found):
    document, lines = made(tmp_path, machine)
    assert scanners.check(document, lines) == []
    for read in (scanners.trivy, scanners.grype):
        assert sources(read(document)[0]) == found


def _without_source_components(document):
    document["components"] = [c for c in document["components"]
                              if "arch=source" not in c.get("purl", "")]


def _without_operating_system(document):
    document["components"] = [c for c in document["components"]
                              if c["type"] != "operating-system"]


def _without_source_names(document):
    for component in document["components"]:
        component["properties"] = [p for p in component.get("properties", [])
                                   if not p["name"].endswith(":SrcName")]


def _packages_beside_the_system(document):
    document["dependencies"] = [d for d in document["dependencies"] if d["ref"] != "debian-12"]


def _trivy_without_the_revision(document):
    for component in document["components"]:
        component["properties"] = [p for p in component.get("properties", [])
                                   if not p["name"].endswith(":SrcRelease")]


@pytest.mark.parametrize("machine, fault, said", [
    # A cross package alone names only its packaging.
    ("riscv64", _without_source_components, "up only under cross-toolchain-base-ports, a name"),
    ("windows", _without_source_components, "up only under gcc-mingw-w64, a name"),
    ("x86_64", _without_operating_system, "0 components of type operating-system"),
    ("riscv64", _packages_beside_the_system, "is not under the operating system"),
    # Trivy then takes the binary package's name as the source.
    ("x86_64", _without_source_names, "up only under libc6-dev, a name"),
    ("x86_64", _trivy_without_the_revision, "Trivy reads the source ('glibc', '2.36')"),
])
def test_the_reading_fails_where_a_scanner_would_miss_a_part(tmp_path, machine, fault, said):
    document, lines = made(tmp_path, machine)
    broken = copy.deepcopy(document)
    fault(broken)
    assert any(said in line for line in scanners.check(broken, lines)), scanners.check(broken, lines)
