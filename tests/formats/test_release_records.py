# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The machines table, the sysroots' package lists and the build record, on
this machine's apt cache and dpkg database; the formats' jobs as commands."""

import hashlib
import importlib
import os
import subprocess
import sys

import pytest
from debian import deb822

from formats import buildinfo, machines, sysroot

TABLE = machines.load()
FORMATS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formats")
JOBS = importlib.import_module("formats.__main__").JOBS


@pytest.mark.parametrize("job", sorted(JOBS))
def test_each_job_is_a_command_of_its_module(job):
    said = subprocess.run([sys.executable, FORMATS, job, "--help"], capture_output=True, text=True)
    assert said.returncode == 0 and said.stdout.startswith(f"usage: formats {job} "), said.stderr


def test_every_command_of_a_module_is_a_job():
    modules = {module for module, _ in JOBS.values()}
    commands = {name for module in modules for name in importlib.import_module(f"formats.{module}").COMMANDS}
    assert commands == set(JOBS)


def test_a_job_that_stops_says_why_alone(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text("project(nimi LANGUAGES CXX)\n")
    said = subprocess.run([sys.executable, FORMATS, "version", str(tmp_path)], capture_output=True, text=True)
    assert (said.returncode, said.stdout) == (1, "")
    assert said.stderr == f"nimi: found no VERSION in the project() of {tmp_path}/CMakeLists.txt\n"


@pytest.mark.parametrize("machine", TABLE["machines"], ids=lambda machine: machine["target"])
def test_each_row_says_what_the_jobs_read(machine):
    assert {"target", "system", "cpu", "triple", "needs"} <= set(machine)
    if machine["system"] == "linux":
        assert machine.get("debarch") and machine.get("rpmarch") and machine.get("emulator")
        assert machine.get("sysroot") or machine.get("links")
    assert all(":" in need or " " not in need for need in machine["needs"])


def test_targets_and_debian_architectures_name_one_row_each():
    names = [machine["target"] for machine in TABLE["machines"]]
    names += [machine["debarch"] for machine in TABLE["machines"] if machine.get("debarch")
              and machine["debarch"] != machine["target"]]
    assert len(names) == len(set(names))


@pytest.fixture
def a_sysroot(tmp_path):
    status = tmp_path / "var/lib/dpkg/status"
    status.parent.mkdir(parents=True)
    status.write_text("Package: libc6-dev\nStatus: install ok installed\nArchitecture: s390x\n"
                      "Version: 2.36-9+deb12u14\nSHA256: " + "d" * 64 + "\n\n"
                      "Package: libc6\nStatus: install ok installed\n"
                      "Architecture: s390x\nVersion: 2.36-9+deb12u14\nSHA256: " + "c" * 64 + "\n")
    return str(tmp_path)


class Candidate:
    """A package version as python3-apt gives it: its pool file, size and SHA-256."""
    filename = "pool/main/g/glibc/libc6_2.36-9_s390x.deb"

    def __init__(self, data):
        self.size, self.sha256 = len(data), hashlib.sha256(data).hexdigest()


@pytest.mark.parametrize("there, used", [
    (b"the package", True),
    (b"the packagf", False),  # the same size, another SHA-256
    (b"the package, cut", False),
    (None, False),
])
def test_a_sysroot_takes_a_cached_deb_only_where_the_lists_give_its_size_and_sha256(tmp_path, there, used):
    if there is not None:
        (tmp_path / "libc6_2.36-9_s390x.deb").write_bytes(there)
    found = sysroot._cached(Candidate(b"the package"), str(tmp_path))
    assert found == (str(tmp_path / "libc6_2.36-9_s390x.deb") if used else None)


def small_deb(folder, package, files, links):
    """A .deb of PACKAGE for s390x holding FILES (path: text) and LINKS
    (path: target)."""
    tree = folder / f"tree-{package}"
    for path, text in files.items():
        (tree / path).parent.mkdir(parents=True, exist_ok=True)
        (tree / path).write_text(text)
    for path, target in links.items():
        (tree / path).parent.mkdir(parents=True, exist_ok=True)
        (tree / path).symlink_to(target)
    (tree / "DEBIAN").mkdir()
    (tree / "DEBIAN/control").write_text(f"Package: {package}\nVersion: 2.36-9\nArchitecture: s390x\n"
                                         "Multi-Arch: same\nMaintainer: A <a@localhost>\nDescription: a test\n")
    deb = folder / f"{package}_2.36-9_s390x.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(tree), str(deb)], check=True, capture_output=True)
    return str(deb)


def test_a_sysroot_unpacked_is_a_dpkg_database_its_links_inside_it(tmp_path):
    # (each named as the row's sysroot names it, package:arch)
    debs = [("libc6:s390x", small_deb(tmp_path, "libc6", {"lib/s390x-linux-gnu/libm.so.6": "libm"},
                                {"lib/ld64.so.1": "/lib/s390x-linux-gnu/ld64.so.1"})),
            ("libc6-dev:s390x", small_deb(tmp_path, "libc6-dev", {"usr/lib/s390x-linux-gnu/libc.a": "libc"},
                                    {"usr/lib/s390x-linux-gnu/libm.so": "/lib/s390x-linux-gnu/libm.so.6"}))]
    root = tmp_path / "sysroot"
    sysroot._unpack(debs, str(root))
    # A link to an absolute path leads into the sysroot, not to this machine's files.
    link = root / "usr/lib/s390x-linux-gnu/libm.so"
    assert not os.readlink(link).startswith("/") and link.read_text() == "libm"
    # dpkg itself reads the database: who owns a file, and what is installed.
    for path, owner in (("/usr/lib/s390x-linux-gnu/libc.a", "libc6-dev:s390x"),
                        ("/lib/s390x-linux-gnu/libm.so.6", "libc6:s390x"),
                        ("/usr/lib/s390x-linux-gnu/libm.so", "libc6-dev:s390x")):
        said = subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-S", path], capture_output=True,
                              text=True)
        assert said.stdout == f"{owner}: {path}\n", said.stderr
    shown = subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Package} ${Status}\n"],
                           capture_output=True, text=True, check=True).stdout
    assert shown == "libc6 install ok installed\nlibc6-dev install ok installed\n"
    assert sysroot.packages(str(root)) == [
        (package.split(":")[0], "s390x", "2.36-9", hashlib.sha256(open(deb, "rb").read()).hexdigest())
        for package, deb in debs]


def test_a_sysroot_lists_its_packages_in_dpkg_order(a_sysroot):
    assert sysroot.packages(a_sysroot) == [("libc6", "s390x", "2.36-9+deb12u14", "c" * 64),
                                           ("libc6-dev", "s390x", "2.36-9+deb12u14", "d" * 64)]


def test_a_sysroot_is_named_by_its_packages_versions():
    row = machines.row("s390x", TABLE)
    one = sysroot.folder(row, ["1"] * len(row["sysroot"]), "/cache")
    other = sysroot.folder(row, ["2"] + ["1"] * (len(row["sysroot"]) - 1), "/cache")
    assert one.startswith("/cache/sysroot/s390x-") and one != other


@pytest.fixture
def record(tmp_path, a_sysroot):
    """A build record of a small release, with a sysroot."""
    dist = tmp_path / "dist"
    dist.mkdir()
    (dist / "nimi-1.3.0.tar.gz").write_bytes(b"source")
    (dist / "nimi_1.3.0_s390x.deb").write_bytes(b"package")
    out = dist / "nimi-1.3.0.buildinfo"
    buildinfo.write(str(out), "1.3.0", "1797801608", str(dist), ["python3-pytest"],
                    ["s390x", "amd64"], [a_sysroot], build_path="/home/someone/nimi")
    return deb822.BuildInfo(out.open())


def test_the_build_record_parses_as_a_buildinfo(record):
    assert record["Architecture"] == "amd64 s390x source"
    assert record["Build-Date"] == "Sun, 20 Dec 2026 21:20:08 +0000"
    for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                             ("Checksums-Sha256", "sha256")):
        assert [(entry["name"], entry[algorithm]) for entry in record[field]] == [
            ("nimi-1.3.0.tar.gz", hashlib.new(algorithm, b"source").hexdigest()),
            ("nimi_1.3.0_s390x.deb", hashlib.new(algorithm, b"package").hexdigest())]
    assert record.get_environment() == {"SOURCE_DATE_EPOCH": "1797801608"}
    # A path outside /build/ says something of who built it: left out, as dpkg does.
    assert "Build-Path" not in record


def test_the_record_lists_as_installed_only_what_dpkg_has_installed(record):
    installed = dpkg_installed()
    listed = [relation[0] for relation in record.relations["installed-build-depends"]]
    names = {relation["name"] for relation in listed}
    # The package named, what it depends on (python3-pluggy directly, python3
    # through python3:any), the Essential packages and build-essential; not
    # what nothing there needs.
    assert {"python3-pytest", "python3-pluggy", "python3", "base-files", "dpkg"} <= names
    assert "cmake" not in names
    native = buildinfo.native_architecture()
    for relation in listed:
        # Qualified by architecture only where foreign.
        assert relation["archqual"] not in (native, "all")
        name = relation["name"] + (f":{relation['archqual']}" if relation["archqual"] else "")
        assert installed.get(name, ("not installed",))[0] == relation["version"][1], relation
    assert "libc6-dev" not in [r["name"] for r in listed if r["archqual"] == "s390x"]
    assert [line.strip() for line in record["Sysroot-Packages"].splitlines()[1:]] == [
        f"libc6 s390x 2.36-9+deb12u14 {'c' * 64}", f"libc6-dev s390x 2.36-9+deb12u14 {'d' * 64}"]


def dpkg_installed():
    """What dpkg has installed: by name:arch, and by name for this
    machine's architecture, each as (version, architecture)."""
    said = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}|${Package}|${Architecture}"
                           "|${Version}\n"], capture_output=True, text=True, check=True).stdout
    native = buildinfo.native_architecture()
    installed = {}
    for line in said.splitlines():
        status, name, arch, version = line.split("|")
        if status.startswith("ii"):
            installed[f"{name}:{arch}"] = (version, arch)
            if arch in (native, "all"):
                installed[name] = (version, arch)
    return installed


def test_a_build_path_under_build_is_recorded(tmp_path, a_sysroot):
    (tmp_path / "nimi-1.3.0.tar.gz").write_bytes(b"source")
    out = tmp_path / "nimi.buildinfo"
    buildinfo.write(str(out), "1.3.0", "1797801608", str(tmp_path), [], ["amd64"], [],
                    build_path="/build/nimi-1.3.0")
    record = deb822.BuildInfo(out.open())
    assert record["Build-Path"] == "/build/nimi-1.3.0" and "Sysroot-Packages" not in record
