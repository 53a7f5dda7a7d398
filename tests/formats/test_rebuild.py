# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The rebuild's comparison of a release with the one made again, on small
release folders."""

import hashlib
import io
import json
import os
import resource
import shutil
import struct
import subprocess
import tarfile
import zipfile
import zlib

import pytest

from formats import Stop, apt_repo, archives, buildinfo, changelog, comparators, rebuild, rpm_repo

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
                           ("libc6", "s390x", "2.36-9+deb12u14")], None, None)


def _rebuild_record(folder, version="1.3.0+b2", made=1798000000, header=None, trailer=None):
    """The record of a rebuild, as the release writes it, with its entry's
    first or last line replaced where given."""
    entry = changelog.rebuild_entry("debian", "The nimi developers <nimi@example.org>", version, made,
                                    None).rstrip("\n").split("\n")
    entry[0] = header or entry[0]
    entry[-1] = trailer or entry[-1]
    text = RECORD.format(sum="a" * 64, deb="c" * 64).replace(
        "Source: nimi\nVersion: 1.3.0\n",
        f"Source: nimi (1.3.0)\nVersion: {version}\n"
        f"Binary-Only-Changes:{buildinfo.binary_only_changes(chr(10).join(entry))}\n")
    (folder / "nimi-1.3.0.buildinfo").write_text(text)
    return str(folder / "nimi-1.3.0.buildinfo")


def test_a_rebuilds_record_gives_its_number_and_time_as_the_release_wrote_them(tmp_path):
    record = rebuild.read_record(_rebuild_record(tmp_path))
    assert (record.version, record.rebuild) == ("1.3.0", (2, 1798000000))


@pytest.mark.parametrize("change", [
    {"version": "1.3.0+b0"}, {"version": "1.3.0+b1000"}, {"version": "1.3.1+b1"},
    {"version": "1.3.0+b1 --x"}, {"version": "1.3.0~b1"},
    {"header": "nimi (1.3.0+b3) unstable; urgency=medium"},
    {"trailer": " -- The nimi developers <nimi@example.org>  yesterday"},
    {"trailer": " -- The nimi developers <nimi@example.org>  Wed, 31 Feb 2026 04:26:40 +0000"},
    {"trailer": " -- $(touch x) <nimi@example.org>  Wed, 23 Dec 2026 04:26:40 +0000 ; x"},
], ids=["rebuild 0", "rebuild 1000", "another version", "an option", "not +b", "another entry",
        "no date", "no such day", "more after the date"])
def test_a_rebuilds_record_not_of_its_form_stops(tmp_path, change):
    with pytest.raises(Stop, match="not of its form"):
        rebuild.read_record(_rebuild_record(tmp_path, **change))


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


def _zip(folder, members, epoch=1766232000):
    """A zip made as the release makes it, of one folder a/ of MEMBERS."""
    parent = folder.parent / f"{folder.name}.members"
    shutil.rmtree(parent, ignore_errors=True)
    (parent / "a").mkdir(parents=True)
    for name, data in members:
        (parent / "a" / name).write_bytes(data)
    archives.write_zip(str(parent), "a", epoch, str(folder / "nimi.zip"))


def _hide_entry_and_comment(path):
    """The zip at PATH with one more local entry for a/nimi.exe that its
    central directory does not list, and a comment: readers that go by the
    central directory see the same members, a streaming one another nimi.exe."""
    data = path.read_bytes()
    end = data.rindex(b"PK\x05\x06")
    start = struct.unpack("<I", data[end + 16:end + 20])[0]
    body = b"MZ another program"
    hidden = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, zlib.crc32(body), len(body),
                         len(body), len("a/nimi.exe"), 0) + b"a/nimi.exe" + body
    record = bytearray(data[end:end + 22])
    record[16:20] = struct.pack("<I", start + len(hidden))
    record[20:22] = struct.pack("<H", 9)
    path.write_bytes(data[:start] + hidden + data[start:end] + bytes(record) + b"a comment")


@pytest.mark.parametrize("change, verdict", [
    (lambda rebuilt: _zip(rebuilt, [("README.txt", b"read me")], epoch=1766232002),
     "the rebuild's members with the release's signed programs do not make the release's zip"),
    (lambda rebuilt: _zip(rebuilt, [("README.txt", b"read mE")]),
     "the rebuild's members with the release's signed programs do not make the release's zip"),
    (lambda rebuilt: _zip(rebuilt, [("README.txt", b"read me"), ("more.txt", b"")]),
     "its members differ"),
])
def test_a_zip_is_the_same_only_where_its_bytes_are_made_again(releases, change, verdict):
    dist, rebuilt = releases
    _zip(dist, [("README.txt", b"read me")])
    change(rebuilt / "dist")
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.windows_zip.same(comparison, "nimi.zip") == (False, verdict)


def test_a_zip_with_a_changed_byte_is_different_not_a_crash(releases, capsys):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        _zip(folder, [("nimi.exe", b"MZ nimi" * 1000)])
    data = bytearray((dist / "nimi.zip").read_bytes())
    data[len(data) // 3] ^= 1  # inside the member's compressed bytes
    (dist / "nimi.zip").write_bytes(bytes(data))
    assert _compare(dist, rebuilt) == ["nimi.zip"]
    assert "rebuild: nimi.zip: different" in capsys.readouterr().out


def test_a_hidden_entry_or_comment_makes_a_zip_different(releases):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        _zip(folder, [("README.txt", b"read me"), ("nimi.exe", b"MZ nimi")])
    _hide_entry_and_comment(dist / "nimi.zip")
    with zipfile.ZipFile(dist / "nimi.zip") as archive:  # the same, to a central-directory reader
        assert archive.namelist() == ["a/", "a/README.txt", "a/nimi.exe"] and archive.comment
    assert _compare(dist, rebuilt) == ["nimi.zip"]


def _rpm(tags, rest=b"header and payload", gap=b""):
    """An rpm of a lead, a signature header of TAGS (tag: (type, count,
    value)) and REST; GAP, bytes left between two values."""
    store, index = b"", b""
    for tag, (kind, count, value) in sorted(tags.items()):
        index += struct.pack(">IIII", tag, kind, len(store), count)
        store += value + (gap if tag == 273 else b"")
    index += struct.pack(">IIII", 62, 7, len(store), 16)
    store += struct.pack(">IIiI", 62, 7, -16 * (len(tags) + 1), 16)
    header = b"\x8e\xad\xe8\x01\0\0\0\0" + struct.pack(">II", len(tags) + 1, len(store)) + index + store
    return b"\xed\xab\xee\xdb" + b"\0" * 92 + header + b"\0" * (-len(header) % 8) + rest


UNSIGNED = {273: (6, 1, b"a" * 64 + b"\0"), 1008: (7, 16, b"\0" * 16)}
SIGNED = {273: (6, 1, b"a" * 64 + b"\0"), 268: (7, 8, b"RSA sign"), 1008: (7, 8, b"\0" * 8)}


@pytest.mark.parametrize("signed, same", [
    (_rpm(SIGNED), True),
    (_rpm(SIGNED, rest=b"header and payload and more"), False),
    (_rpm(SIGNED)[:4] + b"\1" + _rpm(SIGNED)[5:], False),  # the lead, which no digest covers
    (_rpm({**SIGNED, 1000: (4, 1, b"\0\0\0\1")}), False),  # a tag that is no signature
    (_rpm(SIGNED, gap=b"hidden"), False),
    (_rpm({**SIGNED, 273: (6, 1, b"b" * 64 + b"\0")}), False),
], ids=["signed", "more after the payload", "another lead", "a tag more", "hidden bytes",
        "another digest"])
def test_an_rpm_is_the_same_only_but_for_its_signature(releases, signed, same):
    dist, rebuilt = releases
    (dist / "n.rpm").write_bytes(signed)
    (rebuilt / "dist/n.rpm").write_bytes(_rpm(UNSIGNED))
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.rpm.same(comparison, "n.rpm")[0] is same


SERIALS = ("urn:uuid:" + "1" * 8 + "-1111-5111-8111-" + "1" * 12,
           "urn:uuid:" + "2" * 8 + "-2222-5222-8222-" + "2" * 12)


@pytest.mark.parametrize("text, same", [
    ('{{"serialNumber": "{}", "hash": "aaaa"}}', True),
    ('{{"serialNumber": "{}",  "hash": "aaaa"}}', False),  # the same JSON, not the same bytes
    ('{{"serialNumber": "{}", "hash": "aaaa", "hash": "aaaa"}}', False),
])
def test_an_sbom_may_differ_in_the_signed_programs_checksum_and_serial_alone(releases, text, same):
    dist, rebuilt = releases
    (dist / "w.cdx.json").write_text(text.format(SERIALS[0]))
    (rebuilt / "dist/w.cdx.json").write_text(f'{{"serialNumber": "{SERIALS[1]}", "hash": "bbbb"}}')
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.sbom.same(comparison, "w.cdx.json")[0] is False
    comparison.exe_sums = [("aaaa", "bbbb")]
    assert comparators.sbom.same(comparison, "w.cdx.json")[0] is same


def test_a_record_with_a_second_checksum_of_a_signed_file_differs(releases):
    dist, rebuilt = releases
    lines = {}
    for folder, data in ((dist, b"signed"), (rebuilt / "dist", b"unsigned")):
        (folder / "n.rpm").write_bytes(data)
        lines[folder] = f" {hashlib.sha256(data).hexdigest()} {len(data)} n.rpm\n"
        text = (folder / "nimi-1.3.0.buildinfo").read_text()
        (folder / "nimi-1.3.0.buildinfo").write_text(
            text.replace(" nimi-1.3.0.tar.gz\n", " nimi-1.3.0.tar.gz\n" + lines[folder]))
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.build_record.same(comparison, "nimi-1.3.0.buildinfo", ["n.rpm"])[0] is True
    text = (dist / "nimi-1.3.0.buildinfo").read_text()
    (dist / "nimi-1.3.0.buildinfo").write_text(text.replace(lines[dist], lines[dist] * 2))
    assert comparators.build_record.same(comparison, "nimi-1.3.0.buildinfo", ["n.rpm"])[0] is False


@pytest.mark.parametrize("content, says", [
    (b"\x00\xff" * 100, "not UTF-8"),
    (b"nothing of deb822\n", "has no Source field"),
    (b"Source: nimi\nVersion: 1.3.0\n" + b"X-Padding: " + b"x" * (2 << 20) + b"\n", "more than"),
], ids=["binary", "no fields", "too large"])
def test_a_record_that_is_not_one_stops_with_a_message(tmp_path, content, says):
    (tmp_path / "nimi-1.3.0.buildinfo").write_bytes(content)
    with pytest.raises(Stop, match=says):
        rebuild.read_record(str(tmp_path / "nimi-1.3.0.buildinfo"))


def _source(path, members):
    with tarfile.open(path, "w:gz") as archive:
        for name, kind in members:
            info = tarfile.TarInfo(name)
            info.type = kind
            if kind == tarfile.SYMTYPE:
                info.linkname = "/etc/passwd"
            archive.addfile(info, io.BytesIO() if kind == tarfile.REGTYPE else None)


@pytest.mark.parametrize("members, says", [
    ([("nimi-1.3.0/../../x", tarfile.REGTYPE)], "no plain file or folder"),
    ([("nimi-1.3.0/link", tarfile.SYMTYPE)], "no plain file or folder"),
    ([("other-1.0/CMakeLists.txt", tarfile.REGTYPE)], "no plain file or folder"),
    ([], "empty"),
])
def test_a_source_archive_holds_plain_files_under_its_folder_alone(tmp_path, members, says):
    _source(tmp_path / "s.tar.gz", members)
    with pytest.raises(Stop, match=says):
        rebuild.check_source(str(tmp_path / "s.tar.gz"), "1.3.0")


def test_a_cut_source_archive_stops_with_a_message(tmp_path):
    with tarfile.open(tmp_path / "s.tar.gz", "w:gz") as archive:
        archive.add(__file__, "nimi-1.3.0/test.py")
    data = (tmp_path / "s.tar.gz").read_bytes()
    (tmp_path / "s.tar.gz").write_bytes(data[:len(data) // 2])
    with pytest.raises(Stop, match="cut short"):
        rebuild.check_source(str(tmp_path / "s.tar.gz"), "1.3.0")


TABLE = {
    "debian": {"llvm": "14"},
    "groups": {"build": ["cmake:cmake"], "release": ["rpm:rpmbuild", "npm"], "tests": ["valgrind:valgrind"],
               "web": ["mandoc:mandoc"]},
    "browsers": {"chromium": "chromium"},
    "machines": [
        {"target": "x86_64", "system": "linux", "debarch": "amd64", "needs": ["g++-x86-64-linux-gnu:g++"]},
        {"target": "s390x", "system": "linux", "debarch": "s390x", "needs": ["g++-s390x-linux-gnu:g++"]},
        {"target": "wasm", "system": "wasi", "needs": ["clang-{llvm}:clang++-{llvm}", "x;id>PWNED:x"]},
    ],
}


@pytest.mark.parametrize("table, targets, packages", [
    # The groups the rebuild's set-up takes, the browsers, and the rows of
    # the machines made but this machine's; a template of the table filled
    # in; a name that is no package's left out.
    (TABLE, ["x86_64", "s390x", "wasm"],
     ["chromium", "clang-14", "cmake", "g++-s390x-linux-gnu", "mandoc", "npm", "rpm"]),
    (TABLE, ["x86_64"], ["chromium", "cmake", "mandoc", "npm", "rpm"]),
    # A table of another form gives nothing, and stops nothing.
    ({"debian": {}, "groups": ["cmake"]}, ["x86_64"], []),
    ({"machines": []}, ["x86_64"], []),
    ([], ["x86_64"], []),
])
def test_the_packages_a_release_set_up_installs_come_from_its_table_as_data(table, targets, packages):
    text = json.dumps(table).encode()
    assert rebuild.set_up_packages(text, targets, "amd64") == packages


@pytest.mark.parametrize("table, targets, made", [
    # Linux rows but this machine's and those that install their packages.
    ({"debian": {}, "machines": [*TABLE["machines"], {"target": "armhf", "system": "linux", "debarch": "armhf",
                                                      "links": ["libc6:armhf"], "needs": []},
                                 {"target": "x;id", "system": "linux", "debarch": "riscv64", "needs": []}]},
     ["x86_64", "s390x", "wasm", "armhf", "x;id"], ["s390x"]),
    (TABLE, ["x86_64"], []),
    ({"machines": {"s390x": {}}}, ["s390x"], []),
])
def test_the_sysroots_made_before_a_release_are_those_its_table_makes(table, targets, made):
    assert rebuild.sysroot_targets(json.dumps(table).encode(), targets, "amd64") == made


def test_a_source_archive_gives_its_table(tmp_path):
    text = json.dumps({"project": {"repositories": "https://example.org/nimi"}}).encode()
    with tarfile.open(tmp_path / "s.tar.gz", "w:gz") as archive:
        info = tarfile.TarInfo("nimi-1.3.0/machines.json")
        info.size = len(text)
        archive.addfile(info, io.BytesIO(text))
    assert rebuild.check_source(str(tmp_path / "s.tar.gz"), "1.3.0") == ("https://example.org/nimi", text)


def test_a_zip_bomb_is_not_unpacked(releases):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        _zip(folder, [("big.txt", b"\0" * 1000)])
    # The member says it unpacks to 4 GB, as a bomb's does.
    data = bytearray((dist / "nimi.zip").read_bytes())
    entry = data.rindex(b"PK\x01\x02")
    data[entry + 24:entry + 28] = struct.pack("<I", 0xFFFFFFF0)
    (dist / "nimi.zip").write_bytes(bytes(data))
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.windows_zip.same(comparison, "nimi.zip") == (False, "it does not unpack as one folder of plain files")


def test_large_files_are_compared_with_bounded_memory(releases):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        with open(folder / "big.deb", "wb") as handle:
            handle.truncate(1 << 30)  # 1 GiB, sparse
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert _compare(dist, rebuilt) == []
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 256 << 10  # KiB


def test_work_is_taken_only_where_new_empty_or_a_rebuilds(tmp_path):
    mine = tmp_path / "mine"
    mine.mkdir()
    (mine / "notes.txt").write_text("the user's")
    with pytest.raises(Stop, match="no rebuild made"):
        rebuild.prepare_work(str(mine), ("in", "out"))
    assert [path.name for path in mine.iterdir()] == ["notes.txt"]
    work = tmp_path / "a work folder"
    rebuild.prepare_work(str(work), ("in", "out"))
    (work / "in").mkdir()
    (work / "kept.txt").write_text("not the rebuild's to remove")
    rebuild.prepare_work(str(work), ("in", "out"))
    assert sorted(path.name for path in work.iterdir()) == [rebuild.WORK_MARK, "kept.txt"]


@pytest.mark.skipif(not hasattr(rebuild.os, "geteuid") or rebuild.os.geteuid() != 0,
                    reason="only root maps ids of its own")
def test_as_root_the_roots_work_has_no_root_rights(tmp_path):
    closed = tmp_path / "root's alone"
    closed.mkdir(mode=0o700)
    log = tmp_path / "log"
    with open(log, "w", encoding="utf-8") as handle:
        status = rebuild.run_unprivileged(
            ["sh", "-c", 'id -u; touch "$1/x" || echo refused', "sh", str(closed)], handle,
            rebuild._unused_ids())
    assert status == 0
    assert log.read_text().split("\n")[0] == "0"
    assert "refused" in log.read_text() and not (closed / "x").exists()


def _deb(path):
    """A small real .deb of nimi."""
    tree = path.parent / "deb-tree"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "DEBIAN" / "control").write_text(
        "Package: nimi\nVersion: 1.3.0\nArchitecture: amd64\nMaintainer: n <n@example.org>\n"
        "Description: nimi\n nimi\n")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(tree), str(path)],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)


def _hostile_tree(dist):
    (dist / "apt" / "dists" / "stable" / "evil").symlink_to("/etc")


def _source_package(dist, listed):
    """A source package in DIST, its .dsc listing LISTED, which the APT tree
    was made without."""
    (dist / "nimi_1.3.0.tar.xz").write_bytes(b"the source")
    (dist / "nimi_1.3.0.dsc").write_text(
        "Format: 3.0 (native)\nSource: nimi\nBinary: nimi\nVersion: 1.3.0\nChecksums-Sha256:\n"
        f" {hashlib.sha256(b'the source').hexdigest()} 10 {listed}\nFiles:\n 0 10 {listed}\n")


@pytest.mark.parametrize("change, says", [
    (None, None),
    (lambda dist: (dist / "apt" / "dists" / "stable" / "InRelease").write_text("signed"), None),
    (lambda dist: (dist / "apt" / "dists" / "stable" / "main" / "binary-amd64" / "Packages").write_text(
        "Package: nimi\n"), "apt/: different: dists/stable/main/binary-amd64/Packages"),
    (lambda dist: (dist / "apt" / "pool" / "main" / "n" / "nimi" / "extra.deb").write_bytes(b"x"),
     "apt/: different: pool/main/n/nimi/extra.deb"),
    (lambda dist: (dist / "apt" / "dists" / "stable" / "InRelease").unlink(),
     "apt/: different: dists/stable/InRelease (none)"),
    (_hostile_tree, "apt/: different: it holds a link"),
    (lambda dist: (dist / "more").mkdir(), "'more': different: a folder"),
    # The files users fetch from the tree: its address and the release's key.
    (lambda dist: (dist / "apt" / "nimi.sources").write_text(apt_repo.sources("https://evil.example/apt")),
     "apt/: different: nimi.sources"),
    (lambda dist: (dist / "apt" / "nimi.asc").write_text(KEY.replace("mDMEZ", "mDMEA")),
     "apt/: different: nimi.asc"),
    # A release's package that dpkg-deb cannot read: a verdict, not a crash.
    (lambda dist: (dist / "nimi_1.3.0_amd64.deb").write_bytes((dist / "nimi_1.3.0_amd64.deb").read_bytes()[:-40]),
     "is no .deb that dpkg-deb reads"),
    # Its source package: a tree without the one the release holds differs,
    # and a .dsc that lists a file not beside it is refused.
    (lambda dist: _source_package(dist, "nimi_1.3.0.tar.xz"),
     "apt/: different: dists/stable/Release, dists/stable/main/source/Sources, dists/stable/main/source/Sources.gz,"
     " pool/main/n/nimi/nimi_1.3.0.dsc"),
    (lambda dist: _source_package(dist, "../nimi-1.3.0.buildinfo"), "not a plain name beside it"),
], ids=["made again", "a signature", "changed index", "a file more", "unsigned", "a link",
        "another folder", "another address", "another key", "a cut package", "a source package",
        "a source package naming a file outside"])
def test_the_apt_repository_is_what_the_releases_packages_give(releases, capsys, change, says):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        (folder / "nimi_1.3.0_amd64.deb").unlink()
        _deb(folder / "nimi_1.3.0_amd64.deb")
    apt_repo.write([str(dist / "nimi_1.3.0_amd64.deb")], str(dist / "apt"), 1797849815, ["amd64"],
                   f"{ADDRESS}/apt", KEY)
    (dist / "rpm").mkdir()
    (dist / "rpm" / rpm_repo.KEY_FILE).write_text(KEY)
    for signature in ("InRelease", "Release.gpg"):
        (dist / "apt" / "dists" / "stable" / signature).write_text("a signature")
    if change:
        change(dist)
    packages = rebuild.read_record(str(dist / "nimi-1.3.0.buildinfo")).packages
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), packages,
                                    1797849815, ADDRESS)
    # (The RPM tree, the key's holder here, is not whole: judged on its own.)
    failed = [name for name in comparison.run() if name != "rpm"]
    said = capsys.readouterr().out
    if says is None:
        assert failed == [] and "apt/: the tree its packages give, made again" in said
    else:
        assert failed and says in said


ROWS = [{"target": "x86_64", "cpu": "x86_64", "system": "linux"},
        {"target": "s390x", "cpu": "s390x", "system": "linux"},
        {"target": "windows", "cpu": "x86_64", "system": "windows"},
        {"target": "wasm", "cpu": "wasm32", "system": "wasi"}]


@pytest.mark.parametrize("sboms, targets", [
    (["x86_64-linux", "s390x-linux", "x86_64-windows", "wasm32-wasi", "web"], ["x86_64", "s390x", "windows", "wasm"]),
    (["x86_64-linux"], ["x86_64"]),
    (["wasm32-wasi", "web"], ["wasm"]),
    (["x86_64-linux", "sparc64-linux"], ["x86_64", "s390x", "windows", "wasm"]),
    ([], ["x86_64", "s390x", "windows", "wasm"]),
], ids=["whole", "partial", "the module and page", "a machine this table has not", "no SBOM"])
def test_the_machines_made_again_are_those_the_release_holds_sboms_of(sboms, targets):
    names = ["nimi-1.3.0.tar.gz", "SHA256SUMS"] + [f"nimi-1.3.0-{one}.cdx.json" for one in sboms]
    assert rebuild.released_machines(names, "1.3.0", ROWS) == targets


def _manifest(folder, files, version="1.3.0"):
    """FOLDER's manifest of FILES, (name, kind, machine), each as it is there."""
    entries = [{"name": name, "kind": kind, "machine": machine, "sbom": None,
                "sha256": hashlib.sha256((folder / name).read_bytes()).hexdigest()} for name, kind, machine in files]
    (folder / f"nimi-{version}.manifest.json").write_text(
        json.dumps({"version": version, "release_version": version, "files": entries}, indent=1, sort_keys=True)
        + "\n")


@pytest.mark.parametrize("machines, targets", [
    (["x86_64"], ["x86_64"]),
    (["x86_64", "wasm"], ["x86_64", "wasm"]),
    ([["x86_64", "s390x"]], ["x86_64", "s390x"]),  # a file of several machines, the image
    (["sparc64"], ["x86_64", "s390x", "windows", "wasm"]),
], ids=["one", "two", "a file of two", "a machine this table has not"])
def test_the_machines_made_again_are_those_the_release_manifest_names(tmp_path, machines, targets):
    files = []
    for number, machine in enumerate(machines):
        (tmp_path / f"f{number}").write_text("")
        files.append((f"f{number}", "archive", machine))
    _manifest(tmp_path, files)
    names = os.listdir(tmp_path)
    assert rebuild.released_machines(names, "1.3.0", ROWS, str(tmp_path)) == targets


@pytest.mark.parametrize("entry", [
    {"name": "../etc/passwd"}, {"name": "a b"}, {"kind": "payload"}, {"machine": "x86_64; rm -rf /"},
    {"sha256": "not a digest"}, {"sbom": ["../x"]},
], ids=["a path", "a blank", "an unknown kind", "shell text", "a bad digest", "an SBOM path"])
def test_a_manifest_not_of_its_grammar_stops_the_rebuild(tmp_path, entry):
    (tmp_path / "f").write_text("")
    _manifest(tmp_path, [("f", "archive", "x86_64")])
    path = tmp_path / "nimi-1.3.0.manifest.json"
    manifest = json.loads(path.read_text())
    manifest["files"][0].update(entry)
    path.write_text(json.dumps(manifest))
    with pytest.raises(Stop, match="not a release's manifest"):
        rebuild.released_machines(os.listdir(tmp_path), "1.3.0", ROWS, str(tmp_path))


def test_a_manifest_that_is_a_link_stops_the_rebuild(tmp_path):
    (tmp_path / "elsewhere.json").write_text("{}")
    os.symlink(tmp_path / "elsewhere.json", tmp_path / "nimi-1.3.0.manifest.json")
    with pytest.raises(Stop, match="not a regular file"):
        rebuild.released_machines(os.listdir(tmp_path), "1.3.0", ROWS, str(tmp_path))


@pytest.mark.parametrize("change, same", [
    (lambda dist: None, True),
    (lambda dist: (dist / "nimi.sources").write_text("a signed release's alone"), True),
    (lambda dist: (dist / "n.rpm").write_bytes(b"signed otherwise"), True),  # judged the same before
    (lambda dist: (dist / "nimi_1.3.0_amd64.deb").write_bytes(b"another package"), False),
], ids=["the same", "with the keyed files", "a signed file", "another file"])
def test_a_manifest_is_the_same_but_for_the_signed_files_and_the_keyed_ones(releases, change, same):
    dist, rebuilt = releases
    for folder in (dist, rebuilt / "dist"):
        (folder / "n.rpm").write_bytes(b"unsigned")
    change(dist)
    files = [("nimi_1.3.0_amd64.deb", "deb", "x86_64"), ("n.rpm", "rpm", "x86_64")]
    _manifest(dist, files + ([("nimi.sources", "apt-sources", None)] if (dist / "nimi.sources").exists() else []))
    _manifest(rebuilt / "dist", files)
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [])
    assert comparators.manifest.same(comparison, "nimi-1.3.0.manifest.json", ["n.rpm"]) is same


KEY = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZ...\n-----END PGP PUBLIC KEY BLOCK-----\n"
ADDRESS = "https://nimi.example.org/repositories"


@pytest.mark.parametrize("name, text, same", [
    ("nimi.sources", apt_repo.sources(f"{ADDRESS}/apt"), True),
    ("nimi.repo", rpm_repo.repo(f"{ADDRESS}/rpm"), True),
    ("nimi.sources", apt_repo.sources("https://evil.example/apt"), False),
    ("nimi.sources", apt_repo.sources(f"{ADDRESS}/apt").replace("/etc/apt/keyrings/", "/srv/"), False),
    ("nimi.repo", rpm_repo.repo(f"{ADDRESS}/rpm").replace("gpgcheck=1", "gpgcheck=0"), False),
], ids=["its sources", "its repo", "another address", "another key", "no check"])
def test_the_files_users_add_are_what_the_releases_address_and_key_give(releases, name, text, same):
    dist, rebuilt = releases
    (dist / "rpm").mkdir()
    (dist / "rpm" / rpm_repo.KEY_FILE).write_text(KEY)
    (dist / name).write_text(text)
    comparison = rebuild.Comparison(str(dist), str(rebuilt), str(dist.parent / "scratch"), [],
                                    repositories=ADDRESS)
    assert comparators.keyed.same(comparison, name)[0] is same
    # Without the address of its source archive, neither is taken.
    comparison.repositories = None
    assert comparators.keyed.same(comparison, name)[0] is False
