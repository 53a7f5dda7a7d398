# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The container image as podman, docker and umoci users read it: its tar is an
OCI image layout whose index.json names nimi:<version>, an index of one
image per machine given, each blob its digest; each image runs
/usr/bin/nimi as user 65534, was created at SOURCE_DATE_EPOCH, and holds
that machine's binary (BINARIES, <Debian architecture>=<file>), its
notices and licence texts, the records scanners read of the Debian
packages whose code it holds, and nothing else (no shell); this machine's
image's nimi, run from its layer, writes what NATIVE writes; each carries
the labels and annotations users and registries show (title, description,
version, licences, time). index.json names that index nimi:<version>
and each machine's image nimi:<version>-<Debian architecture>. Where umoci
is installed, it unpacks each machine's image by its name; where skopeo
and podman are, skopeo reads the archive, and podman pulls it as
localhost/nimi:<version> where it has an image for this machine (a partial
release for other machines has none) and runs it, where containers can run
here; podman's store is a scratch folder that nothing outlives.

    /usr/bin/python3 tests/oci_image.py <tar> <version> <epoch> <native nimi> <arch=binary>...
"""

import datetime
import gzip
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from debian import deb822  # noqa: E402

from formats import oci  # noqa: E402

REPLY = b"Matti\n\n"


def main(path, version, epoch, native, binaries):
    faults = []
    want = subprocess.run([native], input=REPLY, capture_output=True, check=True).stdout
    created = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    with tarfile.open(path) as archive:
        files = {member.name: archive.extractfile(member).read() for member in archive if member.isfile()}

    def blob(descriptor):
        data = files.get(f"blobs/sha256/{descriptor['digest'].removeprefix('sha256:')}")
        if data is None or f"sha256:{hashlib.sha256(data).hexdigest()}" != descriptor["digest"] \
                or len(data) != descriptor["size"]:
            raise ValueError(f"the blob {descriptor['digest']} is missing or not its digest and size")
        return data

    # index.json names the index of every machine's image nimi:<tag>, and
    # each machine's image nimi:<tag>-<Debian architecture>: one name, one
    # thing.
    top = json.loads(files["index.json"])
    entry, *alone = top["manifests"]
    names = [one.get("annotations", {}).get("org.opencontainers.image.ref.name") for one in top["manifests"]]
    if names[0] != f"nimi:{oci.tag(version)}" or entry["mediaType"] != oci.INDEX or len(set(names)) != len(names):
        faults.append(f"index.json names {names}, the first not the index nimi:{oci.tag(version)}")
    images = json.loads(blob(entry))["manifests"]
    named = {name.removeprefix(f"nimi:{oci.tag(version)}-"): {key: value for key, value in one.items()
                                                               if key != "annotations"}
             for name, one in zip(names[1:], alone)}
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    given = dict(binary.split("=", 1) for binary in binaries)
    known = oci.platforms()
    platforms = {json.dumps(known[debarch], sort_keys=True): debarch for debarch in given}
    for image in images:
        debarch = platforms.pop(json.dumps(image["platform"], sort_keys=True), None)
        if debarch is None:
            faults.append(f"an image for {image['platform']}, which no binary given is for")
            continue
        if named.pop(debarch, None) != image:
            faults.append(f"{debarch}: index.json does not name its image nimi:{oci.tag(version)}-{debarch}")
        manifest = json.loads(blob(image))
        config = json.loads(blob(manifest["config"]))
        if (config["config"].get("User"), config["config"].get("Entrypoint"), config["created"]) \
                != (oci.USER, ["/usr/bin/nimi"], created):
            faults.append(f"{debarch}: user, entry point and time are {config['config']}, {config['created']}")
        # What users and registries show: the same in the labels as in the
        # annotations, the licences nimi's and its C library's among them.
        said = manifest.get("annotations", {})
        if config["config"].get("Labels") != said or labelled(said, version, created):
            faults.append(f"{debarch}: labels {config['config'].get('Labels')}, annotations {said}:"
                          f" {labelled(said, version, created)}")
        [layer] = manifest["layers"]
        tar = gzip.decompress(blob(layer))
        if config["rootfs"]["diff_ids"] != [f"sha256:{hashlib.sha256(tar).hexdigest()}"]:
            faults.append(f"{debarch}: the layer is not the one its configuration names")
        with tarfile.open(fileobj=io.BytesIO(tar)) as rootfs:
            names = {member.name: member for member in rootfs}
            inside = {name: rootfs.extractfile(member).read() for name, member in names.items() if member.isfile()}
        with open(given[debarch], "rb") as handle:
            if inside.get("usr/bin/nimi") != handle.read():
                faults.append(f"{debarch}: usr/bin/nimi is not {given[debarch]}")
        others = [name for name in names if not name.startswith(("usr/share/doc/nimi/", "var/lib/dpkg/status.d/"))
                  and name not in ("usr", "usr/bin", "usr/bin/nimi", "usr/share", "usr/share/doc",
                                   "usr/share/doc/nimi", "etc", "etc/debian_version", "etc/os-release", "var",
                                   "var/lib", "var/lib/dpkg", "var/lib/dpkg/status.d")]
        if others or "usr/share/doc/nimi/NOTICES" not in names:
            faults.append(f"{debarch}: the image holds {sorted(names)}")
        # What scanners read: the Debian release, and a record of each
        # package whose code the binary holds, its C library's among them.
        records = {name: deb822.Deb822(data.decode()) for name, data in inside.items()
                   if name.startswith("var/lib/dpkg/status.d/")}
        if b"ID=debian\n" not in inside.get("etc/os-release", b"") or not any(
                record.get("Source", "").split()[0] == "glibc" and record.get("Version")
                for record in records.values()):
            faults.append(f"{debarch}: the image tells scanners {inside.get('etc/os-release')!r}, {records}")
        if debarch == arch:
            with tempfile.TemporaryDirectory() as scratch:
                program = os.path.join(scratch, "nimi")
                with open(program, "wb") as handle:
                    handle.write(inside["usr/bin/nimi"])
                os.chmod(program, 0o755)
                ran = subprocess.run([program], input=REPLY, capture_output=True).stdout
            if ran != want:
                faults.append(f"{debarch}: the image's nimi writes {ran!r}, not {want!r}")
    if platforms:
        faults.append(f"no image for {sorted(platforms.values())}")
    if named:
        faults.append(f"index.json names images no binary given is for: {sorted(named)}")
    if shutil.which("umoci"):
        faults += umoci(files, version, given)
    if shutil.which("skopeo"):
        said = subprocess.run(["skopeo", "inspect", "--raw", f"oci-archive:{path}:nimi:{oci.tag(version)}"],
                              capture_output=True, text=True)
        if said.returncode:
            faults.append(f"skopeo cannot read it: {said.stderr}")
    if shutil.which("podman") and arch not in given:
        print(f"podman: not loaded, the index has no image for this machine ({arch}); its index, blobs and"
              " layers were read here, and skopeo read the archive", flush=True)
    elif shutil.which("podman"):
        faults += podman(path, version, want)
    for fault in faults:
        print(f"FAIL: {fault}", flush=True)
    if not faults:
        print(f"{os.path.basename(path)}: an image for each of {', '.join(sorted(given))}", flush=True)
    return 1 if faults else 0


def labelled(said, version, created):
    """What the annotations SAID lack of those users and registries show."""
    want = {"org.opencontainers.image.title": "nimi", "org.opencontainers.image.version": version,
            "org.opencontainers.image.created": created}
    lacking = [f"{name}={value}" for name, value in want.items() if said.get(name) != value]
    if not said.get("org.opencontainers.image.description"):
        lacking.append("a description")
    licences = said.get("org.opencontainers.image.licenses", "")
    if not licences.startswith("MIT AND ") or "LGPL-2.1-or-later" not in licences:
        lacking.append(f"nimi's and the C library's licences (not {licences!r})")
    return lacking


def umoci(files, version, given):
    """umoci unpacks each machine's image by its own name from the layout
    (the archive's FILES, unpacked), its nimi that machine's binary."""
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        layout = os.path.join(scratch, "layout")
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(layout, name)), exist_ok=True)
            with open(os.path.join(layout, name), "wb") as handle:
                handle.write(data)
        for debarch, binary in sorted(given.items()):
            bundle = os.path.join(scratch, debarch)
            said = subprocess.run(["umoci", "unpack", "--rootless", "--image",
                                   f"{layout}:nimi:{oci.tag(version)}-{debarch}", bundle],
                                  capture_output=True, text=True)
            got = None
            if not said.returncode:
                with open(os.path.join(bundle, "rootfs/usr/bin/nimi"), "rb") as handle:
                    got = handle.read()
            with open(binary, "rb") as handle:
                if got != handle.read():
                    faults.append(f"umoci unpack nimi:{oci.tag(version)}-{debarch}: {said.stderr.strip()}"
                                  " (or its nimi is not the binary given)")
    return faults


def podman(path, version, want):
    """podman pull oci-archive:<tar>:nimi:<version> names it
    localhost/nimi:<version>; and it runs where a
    container can run here at all. Its store is a scratch folder, removed
    whatever happens; as root, podman runs in a mount namespace of its own,
    so that none of its overlay mounts outlives it."""
    with tempfile.TemporaryDirectory() as store:
        command = [sys.executable, os.path.abspath(__file__), "--podman", store, path, version]
        if os.geteuid() == 0:
            command = ["unshare", "--mount", "--propagation", "private"] + command
        inner = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = inner.communicate(want)
        except KeyboardInterrupt:  # (the inner check has its own, and cleans up)
            inner.wait()
            raise
        except BaseException:
            inner.terminate()
            inner.wait()
            raise
        print(err.decode(errors="replace"), end="", flush=True)
        if inner.returncode:
            return [f"the podman check failed ({inner.returncode})"]
        return json.loads(out)


def podman_in(store, path, version, want):
    """The podman check itself, in STORE; its store is reset on the way out,
    whether it passes, fails or is interrupted."""
    base = ["podman", "--root", os.path.join(store, "root"), "--runroot", os.path.join(store, "run")]
    try:
        said = subprocess.run(base + ["pull", f"oci-archive:{path}:nimi:{oci.tag(version)}"], capture_output=True,
                              text=True)
        listed = subprocess.run(base + ["images", "--format", "{{.Repository}}:{{.Tag}}"], capture_output=True,
                                text=True)
        if said.returncode or listed.stdout != f"localhost/nimi:{oci.tag(version)}\n":
            return [f"podman pull: {said.stdout}{said.stderr}{listed.stdout}"]
        shown = subprocess.run(base + ["image", "inspect", "--format", "{{json .Labels}}", f"nimi:{oci.tag(version)}"],
                               capture_output=True, text=True)
        labels = json.loads(shown.stdout or "null") or {}
        if labels.get("org.opencontainers.image.title") != "nimi":
            return [f"podman image inspect shows the labels {labels}"]
        ran = subprocess.run(base + ["run", "-i", "--rm", "--network", "none", f"nimi:{oci.tag(version)}"], input=REPLY,
                             capture_output=True)
        if ran.returncode and b"OCI permission denied" in ran.stderr + ran.stdout:
            print(f"podman run: no container runs here ({ran.stderr.decode(errors='replace').strip()}); "
                  "the image's nimi was run from its layer", file=sys.stderr, flush=True)
            return []
        if ran.stdout != want:
            return [f"podman run writes {ran.stdout!r}, not {want!r} ({ran.stderr!r})"]
        return []
    finally:
        subprocess.run(base + ["system", "reset", "--force"], capture_output=True)


def stopped(number, _frame):
    sys.exit(128 + number)  # (so that the cleanups on the way out run)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stopped)
    if sys.argv[1] == "--podman":
        print(json.dumps(podman_in(*sys.argv[2:5], sys.stdin.buffer.read())))
        sys.exit(0)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
