# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The one list of what a release makes (formats/artifacts.py): the names
the table's rules give, the manifest written only where the release folder
holds exactly those files, and the table refusing a member written twice."""

import json
import re

import pytest

from formats import Stop, artifacts, machines, oci

# The files of nimi 1.5.0's whole signed release, as it was published.
RELEASED = """nimi-1.5.0-aarch64-linux.cdx.json nimi-1.5.0-aarch64-linux.tar.gz nimi-1.5.0-armhf-linux.cdx.json
nimi-1.5.0-armhf-linux.tar.gz nimi-1.5.0-i686-linux.cdx.json nimi-1.5.0-i686-linux.tar.gz
nimi-1.5.0-mips64el-linux.cdx.json nimi-1.5.0-mips64el-linux.tar.gz nimi-1.5.0-ppc64le-linux.cdx.json
nimi-1.5.0-ppc64le-linux.tar.gz nimi-1.5.0-riscv64-linux.cdx.json nimi-1.5.0-riscv64-linux.tar.gz
nimi-1.5.0-s390x-linux.cdx.json nimi-1.5.0-s390x-linux.tar.gz nimi-1.5.0-wasm32-wasi.NOTICES.txt
nimi-1.5.0-wasm32-wasi.cdx.json nimi-1.5.0-wasm32-wasi.wasm nimi-1.5.0-web.cdx.json nimi-1.5.0-web.tar.gz
nimi-1.5.0-x86_64-linux.cdx.json nimi-1.5.0-x86_64-linux.tar.gz nimi-1.5.0-x86_64-windows.cdx.json
nimi-1.5.0-x86_64-windows.zip nimi-1.5.0-oci.tar nimi-1.5.0.buildinfo nimi-1.5.0.tar.gz
nimi-1.5.0-1.aarch64.rpm nimi-1.5.0-1.armv7hl.rpm nimi-1.5.0-1.i686.rpm nimi-1.5.0-1.mips64el.rpm
nimi-1.5.0-1.ppc64le.rpm nimi-1.5.0-1.riscv64.rpm nimi-1.5.0-1.s390x.rpm nimi-1.5.0-1.x86_64.rpm
nimi_1.5.0_amd64.deb nimi_1.5.0_arm64.deb nimi_1.5.0_armhf.deb nimi_1.5.0_i386.deb nimi_1.5.0_mips64el.deb
nimi_1.5.0_ppc64el.deb nimi_1.5.0_riscv64.deb nimi_1.5.0_s390x.deb nimi.sources nimi.repo SHA256SUMS""".split()
# The machines 1.5.0 was released for (a machine added since adds files).
TARGETS = ["x86_64", "aarch64", "armhf", "i686", "ppc64el", "s390x", "mips64el", "riscv64", "windows", "wasm"]


def test_the_rules_name_the_files_of_the_last_release_and_the_manifest():
    names = {entry["name"] for entry in artifacts.listed(TARGETS, "1.5.0", signed=True)}
    # 1.5.0's files, its manifest, and the Debian source package made since
    assert names == set(RELEASED) | {"nimi-1.5.0.manifest.json", "nimi_1.5.0.dsc", "nimi_1.5.0.tar.xz"}


def test_each_file_names_its_machine_and_the_sbom_of_its_binary():
    entries = {entry["name"]: entry for entry in artifacts.listed(["x86_64", "wasm"], "1.5.0")}
    assert entries["nimi_1.5.0_amd64.deb"]["machine"] == "x86_64"
    assert entries["nimi_1.5.0_amd64.deb"]["sbom"] == "nimi-1.5.0-x86_64-linux.cdx.json"
    assert entries["nimi-1.5.0-web.tar.gz"]["sbom"] == "nimi-1.5.0-web.cdx.json"
    assert entries["nimi-1.5.0-oci.tar"]["machine"] == ["x86_64"]
    assert entries["nimi-1.5.0.tar.gz"]["machine"] is None
    # An unsigned release has no files for the repositories.
    assert "nimi.sources" not in entries and "nimi.repo" not in entries


def test_a_rebuild_names_every_file_for_its_version_but_the_source_archive():
    names = {entry["name"] for entry in artifacts.listed(TARGETS, "1.5.0", "1.5.0+b1", 2, signed=True,
                                                          release_version="1.5.0+b1")}
    kept = {name for name in names if "1.5.0+b1" not in name and "1.5.0-2." not in name}
    # The source archive and the source package are the release's own; the
    # repositories' set-up files are its tree's, which sits where the
    # release's did.
    assert kept == {"nimi-1.5.0.tar.gz", "nimi_1.5.0.dsc", "nimi_1.5.0.tar.xz", "nimi.sources", "nimi.repo"}
    assert {"nimi_1.5.0+b1_amd64.deb", "nimi-1.5.0-2.x86_64.rpm", "nimi-1.5.0+b1.SHA256SUMS",
            "nimi-1.5.0+b1-oci.tar", "nimi-1.5.0+b1.buildinfo"} <= names
    assert oci.tag("1.5.0+b1") == "1.5.0_b1" and oci.tag("1.5.0") == "1.5.0"


@pytest.fixture(name="made")
def fixture_made(tmp_path):
    """A release folder of x86_64 holding what the rules name for it."""
    entries = artifacts.listed(["x86_64"], "1.5.0")
    for entry in entries:
        if entry["kind"] not in ("manifest", "sums"):
            (tmp_path / entry["name"]).write_text(entry["name"])
    return tmp_path, entries


def test_the_manifest_lists_each_file_with_its_checksum(made):
    folder, entries = made
    name = artifacts.write_manifest(str(folder), entries, "1.5.0", "1.5.0")
    manifest = artifacts.read_manifest(str(folder / name))
    listed = {entry["name"]: entry["sha256"] for entry in manifest["files"]}
    assert listed == {path.name: artifacts.sha256(str(path)) for path in folder.iterdir() if path.name != name}


@pytest.mark.parametrize("change, says", [
    (lambda folder: (folder / "nimi-1.5.0-x86_64-linux.tar.gz").rename(folder / "nimi-1.5.0-amd64.tar.gz"),
     "missing ['nimi-1.5.0-x86_64-linux.tar.gz'], not made by any rule ['nimi-1.5.0-amd64.tar.gz']"),
    (lambda folder: (folder / "nimi_1.5.0_amd64.deb").unlink(), "missing ['nimi_1.5.0_amd64.deb']"),
    (lambda folder: (folder / "apt").mkdir(), "missing [], not made by any rule ['apt']"),
], ids=["a name made otherwise", "a file not made", "a repository of an unsigned release"])
def test_a_folder_of_other_files_writes_no_manifest(made, change, says):
    folder, entries = made
    change(folder)
    with pytest.raises(Stop, match=re.escape(says)):
        artifacts.write_manifest(str(folder), entries, "1.5.0", "1.5.0")


def test_a_member_written_twice_is_refused(tmp_path):
    with open(machines.TABLE, encoding="utf-8") as handle:
        text = handle.read()
    twice = text.replace('"kernel": "4.15.0",', '"kernel": "4.15.0",\n      "kernel": "3.2.0",', 1)
    assert twice != text
    (tmp_path / "machines.json").write_text(twice)
    with pytest.raises(Stop, match="writes the member kernel twice"):
        machines.load(str(tmp_path / "machines.json"))
    json.loads(twice)  # (which a JSON reader takes without a word)
