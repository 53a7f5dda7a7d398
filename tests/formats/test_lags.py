# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Which machines' C library lags, read from a release's SBOMs and build
record (tests/security_lags.py), and what README.md and NEWS.md must say of
it."""

import json
import os
import sys

import pytest

from conftest import row
from formats import sbom

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import security_lags as lags  # noqa: E402

NEWEST, OLDER = "2.36-9+deb12u15", "2.36-9+deb12u14"


@pytest.fixture
def dist(tmp_path):
    """A release of x86_64, s390x (a glibc behind) and riscv64 (glibc 2.36-8
    in a cross package), with the build record's libc6-dev."""
    folder = tmp_path / "dist"
    folder.mkdir()
    machines = {
        "x86_64": row("glibc", "libc6-dev", NEWEST, "glibc"),
        "s390x": row("glibc", "libc6-dev", OLDER, "glibc", arch="s390x"),
        "riscv64": row("glibc", "libc6-dev-riscv64-cross", "2.36-8cross1",
                       "cross-toolchain-base-ports", "62", arch="all",
                       built_using="linux (= 6.1.4-1), glibc (= 2.36-8)"),
    }
    for machine, line in machines.items():
        listing = tmp_path / f"{machine}.tsv"
        listing.write_text(line + "\n")
        binary = tmp_path / machine
        binary.write_bytes(b"nimi")
        document = sbom.document(str(listing), str(binary), "1.4.0",
                                 {"target": machine, "system": "linux", "cpu": machine,
                                  "debarch": machine})
        (folder / f"nimi-1.4.0-{machine}-linux.cdx.json").write_text(json.dumps(document))
    (folder / "nimi-1.4.0.buildinfo").write_text(
        f"Installed-Build-Depends:\n cmake (= 3.25.1-1),\n libc6-dev (= {NEWEST}),\n")
    # The release's manifest, which the check reads the files from; a file
    # it does not list is not read.
    (folder / "nimi-1.4.0-i686-linux.cdx.json").write_text("not read")
    entries = [{"name": f"nimi-1.4.0-{machine}-linux.cdx.json", "kind": "sbom", "machine": machine, "sbom": None}
               for machine in machines] + [{"name": "nimi-1.4.0.buildinfo", "kind": "buildinfo",
                                            "machine": None, "sbom": None}]
    (folder / "nimi-1.4.0.manifest.json").write_text(json.dumps(
        {"version": "1.4.0", "files": [{**entry, "sha256": "0" * 64} for entry in entries]}))
    return str(folder / "nimi-1.4.0.manifest.json")


README = f"""\
| `x86_64`  | 64-bit PCs | static PIE |
| `s390x`   | IBM Z; its C library, glibc {OLDER}, is older than Debian 12's newest, {NEWEST} |
| `riscv64` | RISC-V; its C library, glibc 2.36-8, gets no updates (the newest is {NEWEST}) |
"""
NEWS = f"""\
# nimi news

## 1.4.0

- s390x: its C library, glibc {OLDER}, is older than the others'
  {NEWEST}, the newest Debian 12 has for s390x.
- riscv64: glibc 2.36-8, where Debian 12's newest is {NEWEST}.

## 1.3.0

- x86_64: glibc 2.36-8
"""


def test_the_lags_are_read_from_the_sboms_and_the_record(dist):
    assert lags.lags(dist) == (NEWEST, {"x86_64": NEWEST, "s390x": OLDER, "riscv64": "2.36-8"})


def test_readme_and_news_that_name_each_lag_pass(dist):
    assert lags.check(*lags.lags(dist), README, NEWS) == []


@pytest.mark.parametrize("readme, news, said", [
    (README.replace(f"glibc {OLDER}", "glibc"), NEWS, "row of s390x should say"),
    (README.replace("| 64-bit PCs", f"| 64-bit PCs, glibc {OLDER}"), NEWS,
     "row of x86_64 says its C library lags"),
    # Said only in an older section, or with the versions in two items.
    (README, NEWS.replace("- riscv64: glibc 2.36-8, where", "- riscv64 lags.\n\n## 1.3.1\n\n- glibc 2.36-8, where"),
     "that riscv64's C library"),
    (README, NEWS.replace(f"{OLDER}, is older than the others'\n  {NEWEST}",
                          f"{OLDER}.\n- The others have {NEWEST}"), "that s390x's C library"),
])
def test_a_lag_left_unsaid_or_one_claimed_wrongly_fails(dist, readme, news, said):
    assert any(said in line for line in lags.check(*lags.lags(dist), readme, news))


def test_a_wrong_lag_fails_a_release_to_publish_and_is_only_reported_otherwise(dist, tmp_path,
                                                                            capsys):
    readme, news = tmp_path / "README.md", tmp_path / "NEWS.md"
    readme.write_text(README.replace(f"glibc {OLDER}", "glibc 2.36-9+deb12u13"))
    news.write_text(NEWS)
    assert lags.main(dist, str(readme), str(news)) == 1
    assert lags.main(dist, str(readme), str(news), report=True) == 0
    assert "not said (a release to publish stops here): README.md's row of s390x" in capsys.readouterr().err
