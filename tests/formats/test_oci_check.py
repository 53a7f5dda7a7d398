# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The container image's check (tests/oci_image.py) as a partial release
meets it: an index without this machine's platform is checked as far as it
can be here and passes, umoci unpacks each machine's image by its name
(and not a layout that names the index alone), and podman, passed, failed or stopped midway,
leaves no mount and no file behind."""

import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

import pytest

from formats import oci

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "oci_image.py")
THIS = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
needs_podman = pytest.mark.skipif(not shutil.which("podman") or os.geteuid() != 0,
                                  reason="podman, as root (as the release runs it here)")


def image(folder, *debarchs):
    """An image of a stand-in nimi (a script) for each of DEBARCHS; the
    stand-in and the image."""
    docs = os.path.join(folder, "docs")
    os.makedirs(docs)
    with open(os.path.join(docs, "NOTICES"), "w", encoding="utf-8") as handle:
        handle.write("notices\n")
    binary = os.path.join(folder, "nimi")
    with open(binary, "w", encoding="utf-8") as handle:
        handle.write("#!/bin/sh\ncat >/dev/null\necho nimi\n")
    os.chmod(binary, 0o755)
    images = []
    for debarch in debarchs:
        listing = os.path.join(folder, f"components-{debarch}.tsv")
        with open(listing, "w", encoding="utf-8") as handle:
            handle.write(f"glibc\tLGPL-2.1-or-later\tlibc6-dev\t2.36-9\t{debarch}\tglibc\t2.36-9\t/\t\n")
        images.append((debarch, binary, docs, listing))
    tar = os.path.join(folder, "nimi-1.0.0-oci.tar")
    oci.write(tar, "1.0.0", 1700000000, images)
    return binary, tar


@pytest.fixture(name="scratch")
def fixture_scratch():
    """The check's TMPDIR: short, as podman's run root must be."""
    folder = tempfile.mkdtemp(prefix="nimi-oci-")
    yield folder
    shutil.rmtree(folder)


def mounts_under(folder):
    with open("/proc/self/mountinfo", encoding="utf-8") as handle:
        return [line for line in handle if f" {folder}" in line]


def check(binary, tar, scratch, *debarchs, version="1.0.0", path=None):
    env = {**os.environ, "TMPDIR": scratch, **({"PATH": path} if path else {})}
    return subprocess.Popen([sys.executable, CHECK, tar, version, "1700000000", binary]
                            + [f"{debarch}={binary}" for debarch in debarchs],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def test_an_index_without_this_machine_passes_and_leaves_nothing(tmp_path, scratch):
    other = "s390x" if THIS != "s390x" else "amd64"
    binary, tar = image(str(tmp_path), other)
    said, _ = check(binary, tar, scratch, other).communicate()
    assert "FAIL" not in said and f"an image for each of {other}" in said, said
    if shutil.which("podman"):
        assert f"the index has no image for this machine ({THIS})" in said, said
    assert os.listdir(scratch) == [] and mounts_under(scratch) == []


@pytest.mark.skipif(not shutil.which("umoci"), reason="umoci")
def test_umoci_unpacks_each_machine_by_its_name(tmp_path, scratch):
    others = [one for one in ("arm64", "s390x", "riscv64") if one != THIS][:2]
    binary, tar = image(str(tmp_path), *others)
    said, _ = check(binary, tar, scratch, *others).communicate()
    assert "FAIL" not in said and f"an image for each of {', '.join(others)}" in said, said
    # The layout as it was: index.json names the index alone, whose name
    # umoci cannot unpack ("tag is ambiguous"), and no machine's image.
    with tarfile.open(tar) as archive:
        files = {member.name: archive.extractfile(member).read() for member in archive if member.isfile()}
    top = json.loads(files["index.json"])
    top["manifests"] = top["manifests"][:1]
    with tarfile.open(tar, "w") as archive:
        for name, data in files.items():
            data = json.dumps(top).encode() if name == "index.json" else data
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    done = check(binary, tar, scratch, *others)
    said, _ = done.communicate()
    assert done.returncode == 1 and f"FAIL: umoci unpack nimi:1.0.0-{others[0]}: " in said \
        and "tag is not found" in said, said


@needs_podman
def test_podman_failing_leaves_nothing(tmp_path, scratch):
    # Loaded, the image is named for another version than the check's.
    binary, tar = image(str(tmp_path), THIS)
    done = check(binary, tar, scratch, THIS, version="2.0.0")
    said, _ = done.communicate()
    assert done.returncode == 1 and "FAIL: podman pull" in said, said
    assert os.listdir(scratch) == [] and mounts_under(scratch) == []


@needs_podman
def test_podman_stopped_midway_leaves_nothing(tmp_path, scratch):
    # podman, as the check finds it, pulls the image and then stays, as a
    # slow one would: the check is stopped there, its store full and its
    # overlay mounted, as a release is interrupted.
    loaded = tmp_path / "loaded"
    stand_in = tmp_path / "bin"
    stand_in.mkdir()
    (stand_in / "podman").write_text(f"""#!/bin/sh
for argument; do
    if [ "$argument" = pull ]; then
        {shutil.which("podman")} "$@" && : >{loaded} && exec sleep infinity
    fi
done
exec {shutil.which("podman")} "$@"
""")
    (stand_in / "podman").chmod(0o755)
    binary, tar = image(str(tmp_path), THIS)
    done = check(binary, tar, scratch, THIS, path=f"{stand_in}:{os.environ['PATH']}")
    while not loaded.exists():
        assert done.poll() is None, done.stdout.read()
        time.sleep(0.01)
    done.send_signal(signal.SIGTERM)
    done.communicate()
    assert done.returncode != 0
    assert os.listdir(scratch) == [] and mounts_under(scratch) == []
