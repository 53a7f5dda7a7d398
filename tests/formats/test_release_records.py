# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The machines table, the sysroots' package lists and the build record, on
this machine's apt cache and dpkg database."""

import pytest
from debian import deb822

from formats import buildinfo, machines, sysroot

TABLE = machines.load()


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
                      "Version: 2.36-9+deb12u14\n\nPackage: libc6\nStatus: install ok installed\n"
                      "Architecture: s390x\nVersion: 2.36-9+deb12u14\n")
    return str(tmp_path)


def test_a_sysroot_lists_its_packages_in_dpkg_order(a_sysroot):
    assert sysroot.packages(a_sysroot) == ["libc6:s390x (= 2.36-9+deb12u14)",
                                           "libc6-dev:s390x (= 2.36-9+deb12u14)"]


def test_a_sysroot_is_named_by_its_packages_versions():
    row = machines.row("s390x", TABLE)
    one = sysroot.folder(row, ["1"] * len(row["sysroot"]), "/cache")
    other = sysroot.folder(row, ["2"] + ["1"] * (len(row["sysroot"]) - 1), "/cache")
    assert one.startswith("/cache/sysroot/s390x-") and one != other


def test_the_build_record_parses_as_a_buildinfo(tmp_path, a_sysroot):
    dist = tmp_path / "dist"
    dist.mkdir()
    (dist / "nimi-1.3.0.tar.gz").write_bytes(b"source")
    (dist / "nimi_1.3.0_s390x.deb").write_bytes(b"package")
    out = dist / "nimi-1.3.0.buildinfo"
    buildinfo.write(str(out), "1.3.0", "1797801608", str(dist), ["python3-pytest"],
                    ["s390x", "amd64"], [a_sysroot])
    record = deb822.BuildInfo(out.open())
    assert record["Architecture"] == "amd64 s390x source"
    assert record["Build-Date"] == "Sun, 20 Dec 2026 21:20:08 +0000"
    assert [entry["name"] for entry in record["Checksums-Sha256"]] == [
        "nimi-1.3.0.tar.gz", "nimi_1.3.0_s390x.deb"]
    installed = [entry.strip() for entry in record["Installed-Build-Depends"].split(",")]
    names = [entry.split(":")[0] for entry in installed]
    # The package named, what it depends on (python3-pluggy directly, python3
    # through python3:any), the Essential packages, then the sysroot's; not
    # what nothing there needs.
    assert {"python3-pytest", "python3-pluggy", "python3", "base-files", "dpkg"} <= set(names)
    assert "cmake" not in names
    assert installed[-2:] == ["libc6:s390x (= 2.36-9+deb12u14)", "libc6-dev:s390x (= 2.36-9+deb12u14)"]
    assert record.get_environment() == {"SOURCE_DATE_EPOCH": "1797801608"}
