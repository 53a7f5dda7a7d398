# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The container image of nimi: one multi-architecture OCI image index in an
OCI image layout, packed as one tar (nimi-<version>-oci.tar), which
`podman pull oci-archive:` and `docker load` take, and each machine's
image in it by a name of its own, as umoci takes one. Each machine's image is one layer:
the static nimi as /usr/bin/nimi and its notices and licence texts in
/usr/share/doc/nimi, the records of the Debian packages whose code it
holds that scanners read (/etc/debian_version, /etc/os-release,
/var/lib/dpkg/status.d/), no
shell and nothing else; it runs as an unprivileged
user (65534, nobody), and every time in it, `created` too, is
SOURCE_DATE_EPOCH's, so that the same binaries give the same bytes."""

import datetime
import gzip
import hashlib
import io
import json
import os
import tarfile

from . import components, fail, machines



def platforms(table=None):
    """Each Linux row's platform as OCI names it (its "oci", os/architecture
    and a variant where there is one), by Debian architecture."""
    found = {}
    for row in (table or machines.load())["machines"]:
        if "oci" in row:
            parts = row["oci"].split("/")
            if len(parts) not in (2, 3) or not all(parts):
                fail(f"nimi: the row {row['target']}'s OCI platform {row['oci']!r} is not os/architecture[/variant]")
            platform = {"os": parts[0], "architecture": parts[1]}
            if len(parts) == 3:
                platform["variant"] = parts[2]
            found[row["debarch"]] = platform
    return found


USER = "65534:65534"
# What of the archive's doc folder the image leaves out: the documents for
# a person at the archive and its uninstall script; the notices and
# licence texts stay.
SKIPPED = {"README.md", "NEWS.md", "changelog.gz", "uninstall"}
INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"


def _json(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":")).encode()


def _member(name, epoch, data=None, mode=0o755):
    info = tarfile.TarInfo(name)
    info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
    if data is None:
        info.type, info.mode = tarfile.DIRTYPE, 0o755
    else:
        info.size, info.mode = len(data), mode
    return info


def _tar(members, epoch):
    """A ustar archive of MEMBERS, (name, data or None for a folder, mode), in order."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data, mode in members:
            archive.addfile(_member(name, epoch, data, mode), None if data is None else io.BytesIO(data))
    return out.getvalue()


def records(listing, debian=None):
    """What container scanners read of an image made of Debian packages, as
    minimal images have it: /etc/debian_version and /etc/os-release, naming
    the Debian release the packages are of, and a file in /var/lib/dpkg/status.d/ for each package
    whose code the binary holds (its components.tsv LISTING), with its
    version, architecture and source, as dpkg's status records them. The
    image installs no package: these say what is inside nimi, as its SBOM
    does."""
    debian = debian or machines.load()["debian"]
    release, suite = debian["release"], debian["suite"]
    files = [("etc/debian_version", f"{release}\n".encode()), ("etc/os-release", (
        f'PRETTY_NAME="Debian GNU/Linux {release} ({suite})"\nNAME="Debian GNU/Linux"\n'
        f'VERSION_ID="{release}"\nVERSION="{release} ({suite})"\nVERSION_CODENAME={suite}\nID=debian\n'
        'HOME_URL="https://www.debian.org/"\n').encode())]
    held, carried = {}, {}
    for part in components.read(listing).parts:
        held.setdefault(part.package, part)
        # A cross package's source is only packaging: the Debian sources of
        # the code it carries (its Built-Using) are recorded too, as the
        # SBOM has them, for advisories are filed under those.
        for source, version in part.carried():
            carried.setdefault(source, version)
    for package, part in sorted(held.items()):
        source = part.source if part.source_version == part.version else f"{part.source} ({part.source_version})"
        files.append((f"var/lib/dpkg/status.d/{package}", (
            f"Package: {package}\nStatus: install ok installed\nArchitecture: {part.arch}\n"
            f"Source: {source}\nVersion: {part.version}\n").encode()))
    for source, version in sorted(carried.items()):
        if source not in held:
            files.append((f"var/lib/dpkg/status.d/{source}", (
                f"Package: {source}\nStatus: install ok installed\nArchitecture: all\n"
                f"Source: {source}\nVersion: {version}\n").encode()))
    return files


def layer(binary, docs, epoch, listing):
    """The one layer's tar: BINARY as usr/bin/nimi, the notices and licence
    texts of the archive's doc folder DOCS in usr/share/doc/nimi, and the
    records scanners read of what the binary holds (its components.tsv
    LISTING)."""
    with open(binary, "rb") as handle:
        members = [("usr", None, 0), ("usr/bin", None, 0), ("usr/bin/nimi", handle.read(), 0o755),
                   ("usr/share", None, 0), ("usr/share/doc", None, 0), ("usr/share/doc/nimi", None, 0)]
    for name in sorted(set(os.listdir(docs)) - SKIPPED):
        with open(os.path.join(docs, name), "rb") as handle:
            members.append((f"usr/share/doc/nimi/{name}", handle.read(), 0o644))
    members += [("etc", None, 0), ("var", None, 0), ("var/lib", None, 0), ("var/lib/dpkg", None, 0),
                ("var/lib/dpkg/status.d", None, 0)]
    members += [(name, data, 0o644) for name, data in records(listing)]
    return _tar(members, epoch)


def tag(version):
    """The image's tag for VERSION: a rebuild's 1.5.0+b1 as 1.5.0_b1, for a
    tag takes letters, digits, '_', '.' and '-' alone."""
    return version.replace("+", "_")


def licences(listing):
    """The SPDX licence expression of a binary: nimi's own, MIT, and that of
    each part its components.tsv LISTING names."""
    held = sorted({part.licence for part in components.read(listing).parts})
    return " AND ".join(["MIT"] + [one for one in held if one != "MIT"])


def revision(archive):
    """The commit the source archive ARCHIVE was made of, which git archive
    writes into its pax header; None where it holds none."""
    with tarfile.open(archive, "r:gz") as handle:
        commit = handle.pax_headers.get("comment", "")
    return commit if len(commit) == 40 and all(c in "0123456789abcdef" for c in commit) else None


def annotations(version, created, licence, commit, project=None):
    """The OCI annotations users and registries show, from the one place
    each fact has: the project's table for the title, description and
    source, the release for the version, its time, its licences and the
    commit it is of."""
    project = project or machines.load()["project"]
    said = {"org.opencontainers.image.title": "nimi",
            "org.opencontainers.image.description": project["summary"],
            "org.opencontainers.image.version": version,
            "org.opencontainers.image.created": created,
            "org.opencontainers.image.licenses": licence}
    if project.get("homepage"):
        said["org.opencontainers.image.source"] = project["homepage"]
    if commit:
        said["org.opencontainers.image.revision"] = commit
    return said


def write(out, version, epoch, images, commit=None):
    """OUT, the layout's tar of nimi VERSION for IMAGES, (Debian
    architecture, binary, docs folder, components.tsv) each, dated EPOCH,
    of the source at COMMIT."""
    epoch = int(epoch)
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    blobs, manifests, arches, every = {}, [], [], set()

    def blob(data):
        digest = f"sha256:{hashlib.sha256(data).hexdigest()}"
        blobs[digest] = data
        return {"digest": digest, "size": len(data)}

    known = platforms()
    for debarch, binary, docs, listing in sorted(images):
        if debarch not in known:
            fail(f"nimi: no row of machines.json gives an OCI platform for the Debian architecture {debarch}")
        platform = known[debarch]
        licence = licences(listing)
        every.update(licence.split(" AND "))
        said = annotations(version, created, licence, commit)
        tar = layer(binary, docs, epoch, listing)
        out_gz = io.BytesIO()
        with gzip.GzipFile(fileobj=out_gz, mode="wb", compresslevel=9, mtime=0, filename="") as handle:
            handle.write(tar)
        config = {**platform, "created": created,
                  "config": {"User": USER, "Entrypoint": ["/usr/bin/nimi"], "WorkingDir": "/", "Labels": said},
                  "rootfs": {"type": "layers", "diff_ids": [f"sha256:{hashlib.sha256(tar).hexdigest()}"]},
                  "history": [{"created": created, "created_by": f"nimi {version}'s release"}]}
        manifest = {"schemaVersion": 2, "mediaType": MANIFEST,
                    "config": {"mediaType": CONFIG, **blob(_json(config))},
                    "layers": [{"mediaType": LAYER, **blob(out_gz.getvalue())}],
                    "annotations": said}
        manifests.append({"mediaType": MANIFEST, **blob(_json(manifest)), "platform": platform})
        arches.append(debarch)
    # The images, one per platform, in an index of their own, which the
    # layout's index.json names nimi:<tag> (podman pull, docker load; the
    # index's licences: every image's, MIT first); and each image named
    # nimi:<tag>-<Debian architecture> beside it, for tools that take one
    # image alone (umoci), so that each name in index.json names one thing.
    whole = annotations(version, created, " AND ".join(sorted(every, key=lambda one: (one != "MIT", one))),
                        commit)
    images_index = blob(_json({"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
                               "annotations": whole}))
    named = [{"mediaType": INDEX, **images_index,
              "annotations": {**whole, "org.opencontainers.image.ref.name": f"nimi:{tag(version)}",
                              "io.containerd.image.name": f"nimi:{tag(version)}"}}]
    for debarch, manifest in zip(arches, manifests):
        named.append({**manifest, "annotations": {
            "org.opencontainers.image.ref.name": f"nimi:{tag(version)}-{debarch}"}})
    index = {"schemaVersion": 2, "mediaType": INDEX, "manifests": named}
    members = [("blobs", None, 0), ("blobs/sha256", None, 0)]
    members += [(f"blobs/sha256/{digest.split(':', 1)[1]}", data, 0o644) for digest, data in sorted(blobs.items())]
    members += [("index.json", _json(index), 0o644),
                ("oci-layout", _json({"imageLayoutVersion": "1.0.0"}), 0o644)]
    with open(out, "wb") as handle:
        handle.write(_tar(members, epoch))


def _arguments(job):
    job.add_argument("--out", required=True)
    job.add_argument("--version", required=True)
    job.add_argument("--epoch", required=True)
    job.add_argument("--image", action="append", default=[], required=True,
                     help="<Debian architecture>=<binary>=<docs folder>=<components.tsv>")
    job.add_argument("--source-archive", help="the source archive, which names the commit")


def _run(args):
    images = []
    for image in args.image:
        parts = image.split("=")
        if len(parts) != 4:
            fail(f"nimi: --image {image!r} is not <Debian architecture>=<binary>=<docs folder>=<components.tsv>")
        images.append(tuple(parts))
    write(args.out, args.version, args.epoch, images, revision(args.source_archive) if args.source_archive else None)


COMMANDS = {"oci-image": (_arguments, _run)}
