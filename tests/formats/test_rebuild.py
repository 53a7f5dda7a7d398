# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The rebuild's comparison of a release with the one made again, on small
release folders."""

import hashlib
import shutil
import zipfile

import pytest

from formats import rebuild

RECORD = """\
Format: 1.0
Source: nimi
Version: 1.3.0
Checksums-Sha256:
 {sum} 6 nimi-1.3.0.tar.gz
Build-Architecture: amd64
Build-Tainted-By:
 merged-usr-via-aliased-dirs
 usr-local-has-programs
Installed-Build-Depends:
 cmake (= 3.25.1-1),
 gnupg (= 2.2.40-1.1)
Sysroot-Packages:
 libc6 s390x 2.36-9+deb12u14 {deb}
"""


def _record(folder, gnupg="2.2.40-1.1", cmake="3.25.1-1", deb="c" * 64, tainted=None):
    text = RECORD.format(sum=hashlib.sha256(b"source").hexdigest(), deb=deb)
    text = text.replace("2.2.40-1.1", gnupg).replace("3.25.1-1", cmake)
    if tainted is not None:
        text = text.replace(" usr-local-has-programs\n", tainted)
    (folder / "nimi-1.3.0.buildinfo").write_text(text)


@pytest.fixture
def releases(tmp_path):
    """A release and its rebuild, the same so far, with what the root held."""
    dist, rebuilt = tmp_path / "dist", tmp_path / "rebuilt"
    for folder in (dist, rebuilt / "dist"):
        folder.mkdir(parents=True)
        (folder / "nimi-1.3.0.tar.gz").write_bytes(b"source")
        (folder / "nimi_1.3.0_amd64.deb").write_bytes(b"package")
        _record(folder)
    (rebuilt / "unserved.txt").write_text("")
    (rebuilt / "installed.txt").write_text("cmake 3.25.1-1\ngnupg 2.2.40-1.1\n")
    return dist, rebuilt


def _compare(dist, rebuilt):
    packages = rebuild.read_record(str(dist / "nimi-1.3.0.buildinfo"))[2]
    return rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), packages).run()


def test_the_record_gives_version_architecture_and_packages(releases):
    dist, _ = releases
    assert rebuild.read_record(str(dist / "nimi-1.3.0.buildinfo")) == (
        "1.3.0", "amd64", [("cmake", "amd64", "3.25.1-1"), ("gnupg", "amd64", "2.2.40-1.1"),
                           ("libc6", "s390x", "2.36-9+deb12u14")])


def test_records_may_differ_in_the_system_built_on_but_not_in_a_sysroot_package(releases,
                                                                                 capsys):
    dist, rebuilt = releases
    # The root has nothing in /usr/local.
    _record(rebuilt / "dist", tainted="")
    assert _compare(dist, rebuilt) == []
    assert "Build-Tainted-By differs" in capsys.readouterr().out
    _record(rebuilt / "dist", deb="d" * 64)
    assert _compare(dist, rebuilt) == ["nimi-1.3.0.buildinfo"]


def test_the_same_files_pass_and_one_changed_byte_fails_naming_it(releases, capsys):
    dist, rebuilt = releases
    assert _compare(dist, rebuilt) == []
    (rebuilt / "dist/nimi_1.3.0_amd64.deb").write_bytes(b"packagE")
    assert _compare(dist, rebuilt) == ["nimi_1.3.0_amd64.deb"]
    assert "rebuild: nimi_1.3.0_amd64.deb: different" in capsys.readouterr().out


def test_a_file_made_in_one_alone_fails(releases):
    dist, rebuilt = releases
    (dist / "extra.txt").write_text("x")
    (dist / "SHA256SUMS.asc").write_text("a signature")
    assert _compare(dist, rebuilt) == ["extra.txt"]


def test_a_package_at_another_version_is_explained_only_by_the_root(releases):
    dist, rebuilt = releases
    _record(rebuilt / "dist", gnupg="2.2.40-1.1+deb12u1")
    # The registry no longer served the version: taken at the newest.
    (rebuilt / "unserved.txt").write_text("gnupg=2.2.40-1.1\n")
    assert _compare(dist, rebuilt) == []
    # But not another package at another version, which the root did not hold.
    _record(rebuilt / "dist", gnupg="2.2.40-1.1+deb12u1", cmake="3.25.1-2")
    assert _compare(dist, rebuilt) == ["nimi-1.3.0.buildinfo"]
    (rebuilt / "unserved.txt").write_text("")
    _record(rebuilt / "dist", gnupg="2.2.40-1.1+deb12u1")
    assert _compare(dist, rebuilt) == ["nimi-1.3.0.buildinfo"]


def _zip(path, members, date=(2026, 12, 20, 12, 0, 0)):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date)
            info.external_attr = 0o644 << 16
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)


@pytest.mark.parametrize("other, verdict", [
    (dict(members=[("a/README.txt", b"read me")], date=(2026, 12, 20, 12, 0, 2)),
     "its members, their order, modes or times differ"),
    (dict(members=[("a/README.txt", b"read mE")]), "a/README.txt differs"),
])
def test_zips_are_compared_member_by_member(releases, other, verdict):
    dist, rebuilt = releases
    _zip(dist / "nimi.zip", [("a/README.txt", b"read me")])
    _zip(rebuilt / "dist/nimi.zip", **other)
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparison.same_zip("nimi.zip") == (False, verdict)


def test_an_sbom_may_differ_in_the_signed_programs_checksum_and_serial_alone(releases):
    dist, rebuilt = releases
    (dist / "w.cdx.json").write_text('{"serialNumber": "urn:uuid:1", "hash": "aaaa"}')
    (rebuilt / "dist/w.cdx.json").write_text('{"serialNumber": "urn:uuid:2", "hash": "bbbb"}')
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparison.same_sbom("w.cdx.json")[0] is False
    comparison.exe_sums = [("aaaa", "bbbb")]
    assert comparison.same_sbom("w.cdx.json")[0] is True
    shutil.rmtree(dist.parent / "scratch")
