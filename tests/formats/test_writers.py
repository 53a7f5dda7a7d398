# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The notices, the Debian copyright file, Built-Using and the SBOM, each
written from a small components.tsv."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import json
import tarfile
import uuid

import pytest
from debian import copyright as dep5
from debian import deb822

from conftest import row
from formats import Stop, built_using, changelog, copyright, machines, notices, oci, sbom


@pytest.fixture
def gcc_and_glibc(listing, package_root):
    root = package_root("libstdc++-12-dev", "libgcc-12-dev", "libc6-dev")
    return listing(
        row("libgcc", "libgcc-12-dev", "12.2.0-14", "gcc-12", root=root),
        row("libstdc++", "libstdc++-12-dev", "12.2.0-14", "gcc-12", root=root),
        row("glibc", "libc6-dev", "2.36-9+deb12u15", "glibc", root=root),
        "compiler\tGPL-3.0-or-later\tg++-12\t12.2.0-14\tamd64\tgcc-12\t12.2.0-14\t/\t/usr/bin/g++")


def test_notices_in_one_file_hold_each_text_once_with_crlf(gcc_and_glibc, tmp_path):
    notices.write(gcc_and_glibc, "nimi.exe", str(tmp_path), one_file="NOTICES.txt", crlf=True)
    said = (tmp_path / "NOTICES.txt").read_bytes().decode()
    assert "\n" not in said.replace("\r\n", "")
    said = said.replace("\r\n", "\n")
    sections = [line for line in said.splitlines() if line.startswith("==== ")]
    assert sections == ["==== LICENSE (nimi's own code) ====", "==== GPL-3 ====",
                        "==== GCC-exception-3.1 ====", "==== LGPL-2.1 ====",
                        "==== glibc.copyright ===="]
    # The exception as quoted, from its title to its last sentence.
    assert ("==== GCC-exception-3.1 ====\n\nGCC RUNTIME LIBRARY EXCEPTION\n\nVersion 3.1\n\n"
            "meet the requirements of the license of GCC.\n\n") in said
    assert "- the GNU C Library (glibc), version 2.36-9+deb12u15\n  licence: LGPL-2.1-or-later" \
           " (LGPL-2.1, glibc.copyright)\n" in said
    assert "  source: apt-get source glibc=2.36-9+deb12u15\n" in said


def test_notices_in_a_folder_say_how_the_binary_is_linked(gcc_and_glibc, tmp_path):
    notices.write(gcc_and_glibc, "bin/nimi", str(tmp_path), linkage="dynamic")
    assert sorted(path.name for path in tmp_path.iterdir()) == [
        "GCC-exception-3.1", "GPL-3", "LGPL-2.1", "NOTICES", "components.tsv", "glibc.copyright",
        "root"]
    assert (tmp_path / "NOTICES").read_text().startswith(
        "What bin/nimi holds besides nimi's own code\n===========================================\n\n"
        "bin/nimi is linked dynamically:")


def test_a_missing_text_stops_naming_it(listing, tmp_path):
    with pytest.raises(Stop, match="usr/share/doc/libc6-dev/copyright is missing"):
        notices.write(listing(row("glibc", "libc6-dev", "2.36-9", root=str(tmp_path))), "nimi",
                      str(tmp_path))


TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def test_the_copyright_file_is_dep5_with_every_part(gcc_and_glibc, tmp_path):
    """The package's copyright file, from the release's own template: DEP-5
    to python3-debian's strict parser, its Files patterns of the source
    alone (the installed program's licences in the header, for the package
    as a whole), and each licence where licensecheck reads, at the file's
    top, as it does unless told to read the whole file."""
    text = (open(os.path.join(TOP, "packaging", "copyright.in"), encoding="utf-8").read()
            .replace("@NIMI_CONTACT@", "The nimi developers <nimi@example.org>")
            .replace("@PROJECT_VERSION@", "1.5.0")
            .replace("@NIMI_LICENCE_TEXT@", changelog.licence_text(os.path.join(TOP, "LICENSE"))))
    template = tmp_path / "copyright.in"
    template.write_text(text)
    out = tmp_path / "copyright"
    copyright.write(str(template), gcc_and_glibc, "static-pie", str(out))
    parsed = dep5.Copyright(out.open(), strict=True)
    assert parsed.header.license.synopsis == "Expat and GPL-3+ with GCC-3.1 exception and LGPL-2.1+"
    assert [paragraph.files for paragraph in parsed.all_files_paragraphs()] == [("*",)]
    assert {"GPL-3+ with GCC-3.1 exception", "LGPL-2.1+"} <= {
        paragraph.license.synopsis for paragraph in parsed.all_license_paragraphs()}
    text = out.read_text()
    assert "linked statically" in text and not re.search(r"@[A-Z_]+@", text)
    # The exception, quoted as continuation lines, its empty lines as " .".
    assert "\n GCC RUNTIME LIBRARY EXCEPTION\n .\n Version 3.1\n .\n" in text
    found = subprocess.run(["licensecheck", str(out)], capture_output=True, text=True, check=True).stdout
    for licence in ("MIT License", "GNU Lesser General Public License v2.1 or later",
                    "GNU General Public License v3.0 or later"):
        assert licence in found


CONTROL = """\
Architecture: arm64
Description: console program
 nimi shows three small arrays.
Maintainer: nimi developers <nimi@example.org>
Package: nimi
Version: 1.3.0
Installed-Size: 1510

"""


def test_built_using_names_each_source_once_before_the_description(gcc_and_glibc):
    field = built_using.field(gcc_and_glibc)
    assert field == "gcc-12 (= 12.2.0-14), glibc (= 2.36-9+deb12u15)"
    rewritten = built_using.with_fields(CONTROL, field, 1488)
    assert rewritten == CONTROL.replace(
        "Description:", f"Built-Using: {field}\nStatic-Built-Using: {field}\nDescription:").replace(
        "Installed-Size: 1510", "Installed-Size: 1488")
    assert deb822.Deb822(rewritten)["Static-Built-Using"] == field


def test_installed_size_is_what_dpkg_gencontrol_computes(tmp_path):
    """A tree of files of sizes about a KiB's edges, folders, links and a
    file linked twice, against dpkg-gencontrol's own count of it."""
    tree = tmp_path / "tree"
    for name, size in (("usr/bin/nimi", 3000), ("usr/share/doc/nimi/README", 1024),
                       ("usr/share/doc/nimi/empty", 0), ("usr/share/doc/nimi/NEWS", 1025)):
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(b"x" * size)
    (tree / "usr/share/doc/nimi/link").symlink_to("README")
    (tree / "usr/share/doc/other").symlink_to("nimi")
    os.link(tree / "usr/bin/nimi", tree / "usr/bin/nimi-again")
    (tree / "DEBIAN").mkdir()
    (tree / "DEBIAN" / "md5sums").write_text("a" * 5000)  # not the package's files
    source = tmp_path / "source"
    (source / "debian").mkdir(parents=True)
    (source / "debian" / "control").write_text(
        "Source: nimi\nMaintainer: A <a@localhost>\n\nPackage: nimi\nArchitecture: any\nDescription: x\n y\n")
    (source / "debian" / "changelog").write_text(
        "nimi (1.0) unstable; urgency=medium\n\n  * x\n\n -- A <a@localhost>  Mon, 04 Jan 2027 00:00:00 +0000\n")
    shutil.rmtree(tree / "DEBIAN")
    theirs = subprocess.run(["dpkg-gencontrol", "-pnimi", f"-P{tree}", "-O"], cwd=source, capture_output=True,
                            text=True, check=True).stdout
    (tree / "DEBIAN").mkdir()
    (tree / "DEBIAN" / "md5sums").write_text("a" * 5000)
    assert f"Installed-Size: {built_using.installed_size(str(tree))}\n" in theirs


@pytest.mark.parametrize("version, source_version, purl", [
    ("2.36-9+deb12u15", "2.36-9+deb12u15",
     "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u15?arch=amd64&distro=debian-12&upstream=glibc"),
    ("1:14.0.6-12", "1:14.0.6-12",
     "pkg:deb/debian/libc6-dev@1%3A14.0.6-12?arch=amd64&distro=debian-12&upstream=glibc"),
    ("2.36-8cross1", "2.36-8",
     "pkg:deb/debian/libc6-dev@2.36-8cross1?arch=amd64&distro=debian-12&upstream=glibc%402.36-8"),
    ("0.0~git1-2", "0.0~git1-2",
     "pkg:deb/debian/libc6-dev@0.0%7Egit1-2?arch=amd64&distro=debian-12&upstream=glibc"),
])
def test_package_urls_encode_what_a_debian_version_holds(version, source_version, purl):
    assert sbom.deb_purl("libc6-dev", version, "amd64", "glibc", source_version) == purl


@pytest.fixture
def binary(tmp_path):
    path = tmp_path / "nimi"
    path.write_bytes(b"\x7fELF nimi")
    return str(path)


MACHINE = {"target": "aarch64", "system": "linux", "cpu": "aarch64", "debarch": "arm64"}


def test_the_sbom_names_each_package_once_with_its_licences_and_cpe(gcc_and_glibc, binary,
                                                                   monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1797801608")
    document = json.loads(sbom.text(sbom.document(gcc_and_glibc, binary, "1.3.0", MACHINE)))
    assert document["metadata"]["timestamp"] == "2026-12-20T21:20:08Z"
    assert document["metadata"]["component"]["purl"] == "pkg:generic/nimi@1.3.0?arch=arm64"
    assert document["metadata"]["component"]["hashes"][0]["content"] == (
        hashlib.sha256(b"\x7fELF nimi").hexdigest())
    listed = {c["name"]: c for c in document["components"]}
    assert sorted(listed) == ["debian", "libc6-dev", "libgcc-12-dev", "libstdc++-12-dev"]
    assert listed["libc6-dev"]["cpe"] == "cpe:2.3:a:gnu:glibc:2.36:*:*:*:*:*:*:*"
    assert listed["libgcc-12-dev"]["licenses"] == [
        {"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}]
    # nimi on Debian 12, the packages under it.
    packages = [c["bom-ref"] for c in document["components"][1:]]
    assert document["dependencies"][:2] == [
        {"ref": "nimi", "dependsOn": ["debian-12"]}, {"ref": "debian-12", "dependsOn": packages}]
    # The tools in the list form, which older scanners read too.
    (tool,) = document["metadata"]["tools"]
    assert sorted(tool) == ["name", "vendor", "version"] and tool["name"] == "g++-12"


def test_a_package_with_two_parts_joins_their_licences(listing, package_root, binary):
    document = sbom.document(listing(
        row("libc++", "libc++-14-dev-wasm32", "1:14.0.6-12", "llvm-toolchain-14", arch="all"),
        row("wasi-libc", "libc++-14-dev-wasm32", "1:14.0.6-12", "llvm-toolchain-14", arch="all")),
        binary, "1.3.0", {"target": "wasm", "system": "wasi", "cpu": "wasm32"})
    assert document["components"][1]["licenses"] == [
        {"expression": "(Apache-2.0 WITH LLVM-exception AND NCSA) AND MIT"}]
    assert document["metadata"]["component"]["purl"] == "pkg:generic/nimi@1.3.0?arch=wasm32&os=wasi"


def test_the_serial_number_names_the_content(gcc_and_glibc, binary, tmp_path):
    one = sbom.text(sbom.document(gcc_and_glibc, binary, "1.3.0", MACHINE))
    again = sbom.text(sbom.document(gcc_and_glibc, binary, "1.3.0", MACHINE))
    other = sbom.text(sbom.document(gcc_and_glibc, binary, "1.3.1", MACHINE))
    serials = [json.loads(text)["serialNumber"] for text in (one, again, other)]
    assert serials[0] == serials[1] != serials[2]
    assert uuid.UUID(serials[0].removeprefix("urn:uuid:")).version == 5
    # Short records on one line, the rest two spaces to a level.
    assert '\n    "supplier": {"name": "The nimi developers", "contact": [{"email": ' in one
    assert one.startswith('{\n  "bomFormat": "CycloneDX",\n  "specVersion": "1.5",\n')


def test_a_part_of_no_package_gives_no_sbom(listing, binary):
    with pytest.raises(Stop, match="belongs to no Debian package"):
        sbom.document(listing("# unknown\t/opt/x.a"), binary, "1.3.0", MACHINE)


def test_an_npm_package_of_the_page_carries_the_sha512_its_lock_file_gives(tmp_path):
    """The SHA-512 of the tarball, as package-lock.json's integrity gives it
    (base64), in hex as CycloneDX wants it; none where the lock names
    another version."""
    folder = tmp_path / "node_modules" / "@xterm" / "xterm"
    folder.mkdir(parents=True)
    (folder / "package.json").write_text(json.dumps({"name": "@xterm/xterm", "version": "6.0.0", "license": "MIT"}))
    digest = hashlib.sha512(b"the tarball").digest()
    lock = {"packages": {"node_modules/@xterm/xterm": {
        "version": "6.0.0", "integrity": "sha512-" + base64.b64encode(digest).decode()}}}
    (tmp_path / "package-lock.json").write_text(json.dumps(lock))
    assert sbom.npm_package(str(folder)) == ("@xterm/xterm", "6.0.0", "MIT", digest.hex())
    lock["packages"]["node_modules/@xterm/xterm"]["version"] = "5.0.0"
    (tmp_path / "package-lock.json").write_text(json.dumps(lock))
    assert sbom.npm_package(str(folder))[3] is None


def test_the_images_records_name_a_cross_packages_carried_sources(listing):
    """A cross package's own source is packaging only: the image records the
    sources its Built-Using names too, as the SBOM does, for advisories are
    filed under those."""
    said = dict(oci.records(listing(
        row("glibc", "libc6-dev-s390x-cross", "2.36-8cross1", "cross-toolchain-base", "66", arch="all",
            built_using="glibc (= 2.36-8), linux (= 6.1.38-1)"),
        row("libgcc", "libgcc-12-dev", "12.2.0-14", "gcc-12")), machines.load()["debian"]))
    records = {name.removeprefix("var/lib/dpkg/status.d/"): deb822.Deb822(data.decode())
               for name, data in said.items() if name.startswith("var/lib/dpkg/status.d/")}
    assert sorted(records) == ["glibc", "libc6-dev-s390x-cross", "libgcc-12-dev"]
    assert (records["glibc"]["Version"], records["glibc"]["Source"]) == ("2.36-8", "glibc")
    assert records["libc6-dev-s390x-cross"]["Source"] == "cross-toolchain-base (66)"
    assert records["libgcc-12-dev"]["Source"] == "gcc-12"


@pytest.mark.parametrize("comment, commit", [
    ("0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"),
    ("0123456789ABCDEF0123456789abcdef01234567", None),  # (git writes lower case)
    ("0123456789abcdef", None),
    (None, None),
])
def test_the_images_revision_is_the_commit_git_archive_wrote(tmp_path, comment, commit):
    path = tmp_path / "nimi-1.5.0.tar.gz"
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT,
                      pax_headers={"comment": comment} if comment else {}) as archive:
        archive.addfile(tarfile.TarInfo("nimi-1.5.0/"))
    assert oci.revision(str(path)) == commit
    said = oci.annotations("1.5.0", "2026-12-21T14:30:00Z", "MIT", oci.revision(str(path)),
                           {"summary": "s", "homepage": "https://example.invalid/nimi"})
    assert said.get("org.opencontainers.image.revision") == commit
    assert said["org.opencontainers.image.source"] == "https://example.invalid/nimi"


@pytest.mark.parametrize("table, images, refused", [
    ({"machines": [{"target": "x", "debarch": "x", "oci": "linux"}]}, None, "is not os/architecture"),
    ({"machines": [{"target": "x", "debarch": "x", "oci": "linux//v7"}]}, None, "is not os/architecture"),
    (None, [("hurd-i386", "nimi", "docs", "components.tsv")], "no row of machines.json gives an OCI platform"),
])
def test_an_image_of_no_platform_is_refused(tmp_path, table, images, refused):
    with pytest.raises(Stop, match=refused):
        if table:
            oci.platforms(table)
        else:
            oci.write(str(tmp_path / "image.tar"), "1.5.0", 0, images)
