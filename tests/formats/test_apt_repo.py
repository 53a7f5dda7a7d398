# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The APT repository's tree and nimi.sources, from two small .deb files
and a small source package; the source package made of a source archive;
nimi.repo's address."""

import gzip
import hashlib
import io
import os
import subprocess
import tarfile

import pytest
from debian import deb822

from formats import Stop, apt_repo, debian_source, rpm_repo

KEY = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGk\nAbC=\n-----END PGP PUBLIC KEY BLOCK-----\n"


@pytest.fixture
def debs(tmp_path):
    made = []
    for arch in ("amd64", "arm64"):
        tree = tmp_path / f"tree-{arch}"
        (tree / "DEBIAN").mkdir(parents=True)
        (tree / "usr" / "bin").mkdir(parents=True)
        (tree / "usr" / "bin" / "nimi").write_bytes(b"nimi for " + arch.encode())
        (tree / "DEBIAN" / "control").write_text(
            f"Package: nimi\nVersion: 1.4.0\nArchitecture: {arch}\nMaintainer: A <a@localhost>\n"
            "Section: utils\nPriority: optional\nDescription: a test\n what it is\n")
        deb = tmp_path / f"nimi_1.4.0_{arch}.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-b", str(tree), str(deb)], check=True,
                       capture_output=True)
        made.append(str(deb))
    return made


# A source archive's files, as small as the source package's debian/ allows.
SOURCE = {"README.md": "nimi\n", ".gitignore": "build/\n", "src/main.cpp": "int main() {}\n",
          "NEWS.md": "# nimi news\n\n## 1.4.0 (2026-01-02 03:04 UTC)\n\n- The first of its name.\n",
          "LICENSE": "MIT License\n\nCopyright (c) 2026 A\n\nPermission is granted.\n\nNo warranty.\n",
          "HACKING.md": "# Hacking\n\n## For packagers\n\nBuild-Depends: debhelper-compat (= 13), cmake\n"}


@pytest.fixture(name="archive")
def fixture_archive(tmp_path):
    """nimi-1.4.0.tar.gz of SOURCE, as git archive lays it out."""
    path = tmp_path / "nimi-1.4.0.tar.gz"
    with tarfile.open(path, "w:gz") as archive:
        for name, text in SOURCE.items():
            info = tarfile.TarInfo(f"nimi-1.4.0/{name}")
            info.size, info.mtime, info.mode = len(text.encode()), 1767322800, 0o644
            archive.addfile(info, io.BytesIO(text.encode()))
    return str(path)


def source_package(archive, folder, umask=0o022):
    os.makedirs(folder)
    before = os.umask(umask)
    try:
        debian_source.write(archive, folder, "1.4.0", 1767322800)
    finally:
        os.umask(before)
    return os.path.join(folder, "nimi_1.4.0.dsc")


def test_the_source_package_is_the_archive_and_its_debian_folder_the_same_bytes_each_time(archive, tmp_path):
    dsc = source_package(archive, str(tmp_path / "one"))
    source_package(archive, str(tmp_path / "two"), umask=0o077)
    assert tree_bytes(tmp_path / "one") == tree_bytes(tmp_path / "two")
    subprocess.run(["dpkg-source", "--extract", dsc, str(tmp_path / "out")], check=True, capture_output=True)
    unpacked = {name: data.decode() for name, data in tree_bytes(tmp_path / "out").items()}
    # (dpkg-source leaves out what version control keeps: .gitignore)
    assert {name: text for name, text in unpacked.items() if not name.startswith("debian/")} \
        == {name: text for name, text in SOURCE.items() if name != ".gitignore"}
    assert sorted(name for name in unpacked if name.startswith("debian/")) == [
        "debian/changelog", "debian/control", "debian/copyright", "debian/rules", "debian/source/format"]
    assert unpacked["debian/changelog"].startswith("nimi (1.4.0) ")
    assert deb822.Dsc(open(dsc, encoding="utf-8").read())["Build-Depends"] == "debhelper-compat (= 13), cmake"


def test_sources_holds_the_source_package_as_apt_ftparchive_gives_it(archive, debs, tmp_path):
    dsc = source_package(archive, str(tmp_path / "source"))
    apt_repo.write(debs, str(tmp_path / "out"), 0, ["amd64", "arm64"], dscs=[dsc])
    out = tmp_path / "out"
    ours = deb822.Sources((out / "dists/stable/main/source/Sources").read_text())
    theirs = deb822.Sources(subprocess.run(["apt-ftparchive", "sources", "pool"], cwd=out, capture_output=True,
                                           text=True, check=True).stdout)
    # (apt-ftparchive adds the checksums apt no longer reads.)
    assert dict(ours) == {name: value for name, value in theirs.items()
                          if name not in ("Checksums-Sha1", "Checksums-Sha512")}
    assert gzip.decompress((out / "dists/stable/main/source/Sources.gz").read_bytes()) \
        == (out / "dists/stable/main/source/Sources").read_bytes()
    listed = {entry["name"] for entry in deb822.Release((out / "dists/stable/Release").read_text())["SHA256"]}
    assert {"main/source/Sources", "main/source/Sources.gz"} <= listed


@pytest.mark.parametrize("name", ["../outside", "/etc/passwd", "sub/file", ".hidden"])
def test_a_dsc_that_names_a_file_not_beside_it_is_refused(debs, tmp_path, name):
    (tmp_path / "outside").write_bytes(b"not the tree's")
    folder = tmp_path / "source"
    folder.mkdir()
    dsc = folder / "nimi_1.4.0.dsc"
    dsc.write_text("Format: 3.0 (native)\nSource: nimi\nVersion: 1.4.0\nChecksums-Sha256:\n"
                   f" {'0' * 64} 14 {name}\n")
    with pytest.raises(Stop, match="not a plain name beside it"):
        apt_repo.write(debs, str(tmp_path / "out"), 0, ["amd64", "arm64"], dscs=[str(dsc)])


def tree_bytes(folder):
    return {os.path.relpath(os.path.join(top, name), folder): open(os.path.join(top, name), "rb").read()
            for top, _, names in os.walk(folder) for name in names}


def test_a_tree_is_the_same_made_twice_and_its_release_lists_its_indexes(debs, tmp_path):
    apt_repo.write(debs, str(tmp_path / "one"), 1797849815, ["amd64", "arm64", "s390x"])
    apt_repo.write(list(reversed(debs)), str(tmp_path / "two"), 1797849815, ["amd64", "arm64", "s390x"])
    one = tree_bytes(tmp_path / "one")
    assert one == tree_bytes(tmp_path / "two")
    release = deb822.Release(one["dists/stable/Release"].decode())
    assert release["Date"] == "Mon, 21 Dec 2026 10:43:35 GMT"
    assert "Valid-Until" not in release
    assert release["Architectures"] == "amd64 arm64 s390x"
    listed = {entry["name"]: entry for entry in release["SHA256"]}
    for name, data in one.items():
        if name.startswith("dists/stable/main/"):
            entry = listed[name.removeprefix("dists/stable/")]
            assert entry["sha256"] == hashlib.sha256(data).hexdigest() and int(entry["size"]) == len(data)
    assert len(listed) == 6  # Packages and Packages.gz of each architecture, an empty one's too
    packages = one["dists/stable/main/binary-arm64/Packages"]
    assert gzip.decompress(one["dists/stable/main/binary-arm64/Packages.gz"]) == packages
    stanza = deb822.Packages(packages.decode())
    deb = one[stanza["Filename"]]
    assert stanza["Filename"] == "pool/main/n/nimi/nimi_1.4.0_arm64.deb" and deb == open(debs[1], "rb").read()
    assert stanza["SHA256"] == hashlib.sha256(deb).hexdigest() and int(stanza["Size"]) == len(deb)
    assert one["dists/stable/main/binary-s390x/Packages"] == b""


def test_packages_holds_every_control_field_as_apt_ftparchive_does(tmp_path):
    """A field the package gains (one of dpkg's, one of no tool's) is in its
    index as apt-ftparchive gives it."""
    tree = tmp_path / "tree"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "DEBIAN" / "control").write_text(
        "Package: nimi\nVersion: 1.4.0\nArchitecture: amd64\nMaintainer: A <a@localhost>\n"
        "Multi-Arch: foreign\nStatic-Built-Using: glibc (= 2.36-9)\nXB-Something: else\n"
        "Section: utils\nPriority: optional\nDescription: a test\n what it is\n")
    deb = tmp_path / "nimi_1.4.0_amd64.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(tree), str(deb)], check=True,
                   capture_output=True)
    apt_repo.write([str(deb)], str(tmp_path / "out"), 0, ["amd64"])
    ours = deb822.Packages((tmp_path / "out/dists/stable/main/binary-amd64/Packages").read_text())
    theirs = deb822.Packages(subprocess.run(
        ["apt-ftparchive", "packages", "pool"], cwd=tmp_path / "out", capture_output=True, text=True,
        check=True).stdout)
    # (apt-ftparchive adds the checksums apt no longer reads.)
    assert dict(ours) == {name: value for name, value in theirs.items() if name not in ("MD5sum", "SHA1", "SHA512")}


def _with_changelog(tmp_path, arch, text):
    """A .deb of nimi 1.4.0+b1 for ARCH whose changelog is TEXT."""
    tree = tmp_path / f"changelog-{arch}"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "usr/share/doc/nimi").mkdir(parents=True)
    (tree / "usr/share/doc/nimi/changelog.gz").write_bytes(gzip.compress(text.encode()))
    (tree / "DEBIAN" / "control").write_text(
        f"Package: nimi\nVersion: 1.4.0+b1\nArchitecture: {arch}\nMaintainer: A <a@localhost>\n"
        "Description: a test\n what it is\n")
    deb = tmp_path / f"nimi_1.4.0+b1_{arch}.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(tree), str(deb)], check=True, capture_output=True)
    return str(deb)


def test_each_versions_changelog_is_where_apt_changelog_finds_it(tmp_path):
    """The Release's Changelogs template, filled in as apt fills it
    (@CHANGEPATH@: component, prefix, source, version), names the
    changelog the packages of that version hold."""
    said = "nimi (1.4.0+b1) unstable; urgency=medium\n\n  * Rebuilt.\n"
    debs = [_with_changelog(tmp_path, arch, said) for arch in ("amd64", "arm64")]
    apt_repo.write(debs, str(tmp_path / "apt"), 0, ["amd64", "arm64"], "https://example.invalid/nimi/apt", KEY)
    release = deb822.Release((tmp_path / "apt/dists/stable/Release").read_text())
    url = release["Changelogs"].replace("@CHANGEPATH@", "main/n/nimi/nimi_1.4.0+b1")
    assert url == "https://example.invalid/nimi/apt/changelogs/main/n/nimi/nimi_1.4.0+b1_changelog"
    assert (tmp_path / "apt" / url.removeprefix("https://example.invalid/nimi/apt/")).read_text() == said
    # Packages of one version that say two things stop it.
    (tmp_path / "other").mkdir()
    other = _with_changelog(tmp_path / "other", "amd64", said.replace("Rebuilt", "Changed"))
    with pytest.raises(Stop, match="changelog"):
        apt_repo.write([debs[1], other], str(tmp_path / "two"), 0, ["amd64", "arm64"],
                       "https://example.invalid/nimi/apt", KEY)


def test_a_deb_of_an_architecture_not_listed_stops_it(debs, tmp_path):
    with pytest.raises(Stop, match="arm64"):
        apt_repo.write(debs, str(tmp_path / "tree"), 0, ["amd64"])


def test_each_tree_carries_the_files_users_fetch_from_its_address(debs, tmp_path):
    """nimi.sources names the tree's address and the key as the user put it
    in /etc/apt/keyrings/ once checked, never one the tree serves; nimi.asc
    is that key; nimi.repo the same for dnf and zypper."""
    apt_repo.write(debs, str(tmp_path / "apt"), 0, ["amd64", "arm64"], "https://example.invalid/nimi/apt", KEY)
    said = deb822.Deb822((tmp_path / "apt" / "nimi.sources").read_text())
    assert dict(said) == {"Types": "deb deb-src", "URIs": "https://example.invalid/nimi/apt", "Suites": "stable",
                          "Components": "main", "Signed-By": "/etc/apt/keyrings/nimi.asc"}
    assert (tmp_path / "apt" / "nimi.asc").read_text() == KEY
    rpms = []
    rpm_repo.write(rpms, str(tmp_path / "rpm"), 0, KEY, "https://example.invalid/nimi/rpm")
    assert (tmp_path / "rpm" / "nimi.repo").read_text() == rpm_repo.repo("https://example.invalid/nimi/rpm")
    assert (tmp_path / "rpm" / "RPM-GPG-KEY-nimi").read_text() == KEY


@pytest.mark.parametrize("url", [
    "file:/srv/nimi\nTrusted: yes",  # a field of its own
    "https://example.invalid/apt main",  # a second word
    "ftp://example.invalid/apt",
    "file:",
    "https://example.invalid/$(id)",
])
def test_an_address_outside_its_grammar_is_refused(url):
    with pytest.raises(Stop, match="no address"):
        apt_repo.sources(url)
    with pytest.raises(Stop, match="no address"):
        rpm_repo.repo(url)


def test_the_repo_file_checks_both_signatures_with_the_key_the_user_checked():
    said = rpm_repo.repo("file:/srv/nimi/rpm")
    assert "gpgcheck=1\n" in said and "repo_gpgcheck=1\n" in said
    # The key from the user's checked copy, never from the address served.
    assert "gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-nimi\n" in said and "/srv/nimi/rpm/RPM-GPG" not in said
    # A file: address in the form librepo joins repomd.xml.asc to.
    assert "baseurl=file:///srv/nimi/rpm\n" in said
    assert "baseurl=https://nimi.example.org/rpm\n" in rpm_repo.repo("https://nimi.example.org/rpm")
