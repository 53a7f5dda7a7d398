# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Rebuilds a release from its source archive and build record, and
compares every artifact with the release's.

In a fresh Debian 12 root made by mmdebstrap (unshare mode, so no root
rights are needed; packages from Debian's registry alone) it installs the
packages of nimi-<version>.buildinfo at their versions (pinned by apt
preferences; one the registry no longer serves is named and taken at the
newest), unpacks the source archive, runs the set-up script for what the
release needs besides (named too) and the release command from the
unpacked archive (rebuild-inside.sh). One line per file says identical or
different (with diffoscope's summary where it is installed). It succeeds
only when every artifact is identical, but the signatures, and SHA256SUMS
and the .buildinfo where packages had to be taken at other versions: those
may differ in those packages' entries alone.
"""

import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import zipfile

from debian import deb822

from . import Stop, fail

# The fields of a build record that describe the system it was made on.
SYSTEM_FIELDS = ("Build-Path", "Build-Tainted-By")
INSIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rebuild-inside.sh")
CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"


def say(message):
    print(f"rebuild: {message}", flush=True)


def _sha256(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def read_record(path):
    """The version, build architecture and packages of a .buildinfo, each
    package as (name, architecture, version): those installed
    (Installed-Build-Depends, of the build architecture where not qualified)
    and those unpacked into sysroots (Sysroot-Packages)."""
    with open(path, encoding="utf-8") as handle:
        record = deb822.Deb822(handle)
    build_arch = record["Build-Architecture"]
    packages = []
    for group in deb822.PkgRelation.parse_relations(record["Installed-Build-Depends"]):
        for relation in group:
            packages.append((relation["name"], relation["archqual"] or build_arch,
                             relation["version"][1]))
    for line in record.get("Sysroot-Packages", "").splitlines():
        if line.strip():
            name, arch, version, _ = line.split()
            packages.append((name, arch, version))
    return record["Version"], build_arch, packages


def entries(packages):
    """The packages as name:arch=version."""
    return [f"{name}:{arch}={version}" for name, arch, version in packages]


def _write(path, text):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def make(dist, work, archive, version, build_arch, packages, machines, mirrors):
    """Makes the release again in a fresh root; its files land in WORK/out."""
    shutil.rmtree(work, ignore_errors=True)
    into, out = os.path.join(work, "in"), os.path.join(work, "out")
    os.makedirs(into)
    os.makedirs(out)
    shutil.copyfile(os.path.join(dist, archive), os.path.join(into, archive))
    shutil.copyfile(INSIDE, os.path.join(into, "inside.sh"))
    # The certificates this machine trusts, for npm's registry behind a
    # proxy that a fresh root would not know; they change no artifact.
    if os.path.exists(CERTIFICATES):
        shutil.copyfile(CERTIFICATES, os.path.join(into, "host-ca.crt"))
    else:
        _write(os.path.join(into, "host-ca.crt"), "")
    # Every package pinned to its version; this machine's architecture and
    # "all" installed, the others (the sysroots) only pinned, for the
    # release downloads them itself.
    preferences, wanted, install, architectures = [], [], [], [build_arch]
    for name, arch, pinned in packages:
        native = arch in (build_arch, "all")
        package = name if native else f"{name}:{arch}"
        if native:
            install.append(name)
        elif arch not in architectures:
            architectures.append(arch)
        wanted.append(f"{package}={pinned}")
        preference = deb822.Deb822()
        preference["Package"] = package
        preference["Pin"] = f"version {pinned}"
        preference["Pin-Priority"] = "1001"
        preferences.append(preference.dump())
    _write(os.path.join(into, "nimi-buildinfo.pref"), "\n".join(preferences))
    _write(os.path.join(into, "wanted.txt"), "".join(f"{line}\n" for line in wanted))
    _write(os.path.join(into, "names.txt"),
           "".join(line.split("=")[0] + "\n" for line in wanted))
    _write(os.path.join(into, "install.txt"), "".join(f"{name}\n" for name in install))

    say(f"nimi {version} in a fresh Debian 12 root ({work}); this takes a while")
    copy_in = " ".join(os.path.join(into, name) for name in (
        archive, "inside.sh", "host-ca.crt", "names.txt", "wanted.txt", "install.txt"))
    command = [
        "mmdebstrap", "--mode=unshare", "--variant=apt", f"--architectures={','.join(architectures)}",
        '--setup-hook=mkdir -p "$1/etc/apt/preferences.d" "$1/nimi-rebuild"',
        f"--setup-hook=copy-in {into}/nimi-buildinfo.pref /etc/apt/preferences.d",
        f"--customize-hook=copy-in {copy_in} /nimi-rebuild",
        '--customize-hook=chroot "$1" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin'
        " LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/nimi-rebuild/host-ca.crt"
        " npm_config_cafile=/nimi-rebuild/host-ca.crt"
        f" sh /nimi-rebuild/inside.sh {archive} {version} '{';'.join(machines)}'",
        f"--customize-hook=copy-out /build/nimi-{version}/build/dist"
        f" /nimi-rebuild/unserved.txt /nimi-rebuild/installed.txt {out}",
        "bookworm", "/dev/null", *mirrors]
    log = os.path.join(work, "mmdebstrap.log")
    with open(log, "w", encoding="utf-8") as handle:
        failed = subprocess.run(command, stdout=handle, stderr=subprocess.STDOUT).returncode
    if failed:
        with open(log, encoding="utf-8", errors="replace") as handle:
            tail = "".join(handle.readlines()[-40:])
        fail(f"rebuild: the root or the release in it failed ({log}):\n{tail}")
    return out


class Comparison:
    """The release in DIST against the one made again in REBUILT (a folder
    holding dist/, unserved.txt and installed.txt), in SCRATCH."""

    def __init__(self, dist, rebuilt, scratch, packages):
        self.dist, self.rebuilt, self.scratch = dist, os.path.join(rebuilt, "dist"), scratch
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.exe_sums = []  # signed and unsigned nimi.exe checksums, in pairs
        # What was taken at another version, and what was installed besides.
        self.other_versions = set()
        with open(os.path.join(rebuilt, "unserved.txt"), encoding="utf-8") as handle:
            for line in handle.read().split():
                self.other_versions.add(re.sub(r"[:=].*", "", line))
                say(f"the registry no longer serves {line}: taken at the newest")
        listed = {name for name, _, _ in packages}
        with open(os.path.join(rebuilt, "installed.txt"), encoding="utf-8") as handle:
            self.installed = handle.read().splitlines()
        besides = [line for line in self.installed if line.split(" ")[0] not in listed]
        self.other_versions |= {line.split(" ")[0] for line in besides}
        if besides:
            say(f"installed besides the .buildinfo's packages: {', '.join(besides)}")

    def paths(self, name):
        return os.path.join(self.dist, name), os.path.join(self.rebuilt, name)

    def same_rpm(self, name):
        """An .rpm: rpmsign --delsign on a copy. It writes the signature
        header again with other padding, so where the bytes still differ the
        package is the same when rpm finds its header and payload digests
        good and they are the rebuild's: the signature covers exactly those."""
        signed, again = self.paths(name)
        copy = os.path.join(self.scratch, name)
        shutil.copyfile(signed, copy)
        subprocess.run(["rpmsign", "--delsign", copy], capture_output=True)
        if _sha256(copy) == _sha256(again):
            return True, "identical once rpmsign --delsign takes its signature off"
        digests = []
        for path in (signed, again):
            checked = subprocess.run(["rpm", "-K", "--nosignature", path], capture_output=True)
            digest = subprocess.run(["rpm", "-qp", "--nosignature", "--qf",
                                     "%{SHA256HEADER} %{PAYLOADDIGEST}", path],
                                    capture_output=True, text=True).stdout
            if checked.returncode or not re.fullmatch(r"[0-9a-f]+ [0-9a-f]+", digest):
                return False, "its digests do not check (rpm -K)"
            digests.append(digest)
        if digests[0] == digests[1]:
            return True, ("its header and payload, which the signature covers, identical"
                          f" (SHA-256 {digests[0]})")
        return False, f"header or payload differ: {digests[0]} against {digests[1]}"

    def same_zip(self, name):
        """A zip: every member the same, in the same order with the same
        modes and times, each .exe once osslsigncode remove-signature takes
        its signature off. (The zip's own bytes follow from those.)"""
        members = []
        for side, path in zip(("signed", "unsigned"), self.paths(name)):
            try:
                with zipfile.ZipFile(path) as archive:
                    members.append([(info.filename, info.external_attr, info.create_system,
                                     info.compress_type, info.date_time)
                                    for info in archive.infolist()])
                    archive.extractall(os.path.join(self.scratch, f"{name}.{side}"))
            except zipfile.BadZipFile:
                return False, f"{path} does not unpack"
        if members[0] != members[1]:
            return False, "its members, their order, modes or times differ"
        stripped, sums = [], []
        for member, *_ in members[0]:
            one = os.path.join(self.scratch, f"{name}.signed", member)
            other = os.path.join(self.scratch, f"{name}.unsigned", member)
            if os.path.isdir(one):
                continue
            one_sum, other_sum = _sha256(one), _sha256(other)
            if member.endswith(".exe") and one_sum != other_sum:
                removed = subprocess.run(["osslsigncode", "remove-signature", "-in", one,
                                          "-out", one + ".unsigned"], capture_output=True)
                if removed.returncode:
                    return False, f"{member} differs, and has no signature to take off"
                sums.append((one_sum, other_sum))
                one_sum = _sha256(one + ".unsigned")
                stripped.append(member)
            if one_sum != other_sum:
                return False, f"{member} differs"
        self.exe_sums += sums
        if stripped:
            return True, (f"every member identical, {', '.join(stripped)} once osslsigncode"
                          " remove-signature takes its signature off")
        return True, "every member identical"

    def same_sbom(self, name):
        """An SBOM of a signed program: the same once the signed program's
        checksum is the unsigned one's, and the serial number, a name of the
        content, is left out."""
        texts = []
        for path in self.paths(name):
            with open(path, encoding="utf-8") as handle:
                texts.append(handle.read())
        replaced = False
        for signed, unsigned in self.exe_sums:
            if signed in texts[0]:
                texts[0] = texts[0].replace(signed, unsigned)
                replaced = True
        documents = []
        for text in texts:
            document = json.loads(text)
            document.pop("serialNumber", None)
            documents.append(document)
        if replaced and documents[0] == documents[1]:
            return True, ("identical but for the signed program's checksum and the serial number"
                          " that names the content")
        return False, ""  # compared below, as any other file

    def unexplained(self, name):
        """The packages only one build record holds, at versions that the
        packages taken at other versions do not explain."""
        one = set(entries(read_record(self.paths(name)[0])[2]))
        other = set(entries(read_record(self.paths(name)[1])[2]))
        bad = []
        for entry in sorted(one ^ other):
            package, version = re.sub(r"[:=].*", "", entry), entry.split("=", 1)[1]
            # A package at its version in the root that the record made there
            # no longer names: those taken at other versions stopped depending on it.
            if package not in self.other_versions and f"{package} {version}" not in self.installed:
                bad.append(entry)
        return bad

    def same_record(self, name, judged):
        """A .buildinfo: the same but for the checksums of the files JUDGED,
        the entries of the packages that signing, other versions or the
        root explain, and the fields that describe the system built on
        (Build-Path, Build-Tainted-By), which are named where they differ."""
        def taken_otherwise(line):
            # A sysroot's package that had to be taken at another version.
            match = re.fullmatch(r" (\S+) \S+ \S+ [0-9a-f]{64}", line)
            return match and match.group(1) in self.other_versions

        def kept(path):
            with open(path, encoding="utf-8") as handle:
                record = deb822.Deb822(handle)
            system = {field: record.pop(field, None) for field in SYSTEM_FIELDS}
            lines = record.dump().splitlines()
            return [line for line in lines
                    if not re.fullmatch(r" [^ ]+ \(= [^)]+\),?", line)
                    and not taken_otherwise(line)
                    and not any(re.fullmatch(rf" [0-9a-f]+ [0-9]+ {re.escape(file)}", line)
                                for file in judged)], system
        bad = self.unexplained(name)
        (one, one_system), (other, other_system) = (kept(path) for path in self.paths(name))
        for field in SYSTEM_FIELDS:
            if one_system[field] != other_system[field]:
                say(f"{name}: {field} differs, as the systems built on do:"
                    f" {one_system[field]!r} against {other_system[field]!r}")
        return not bad and one == other, bad

    def same_sums(self, name, judged):
        def kept(path):
            with open(path, encoding="utf-8") as handle:
                return [line for line in handle.read().splitlines()
                        if not any(re.fullmatch(rf"[0-9a-f]+  {re.escape(file)}", line)
                                   for file in judged)]
        one, other = (kept(path) for path in self.paths(name))
        return one == other

    def summary(self, name):
        if not shutil.which("diffoscope"):
            return ""
        said = subprocess.run(["diffoscope", "--no-progress", "--text", "-", *self.paths(name)],
                              capture_output=True, text=True).stdout
        return "\n" + said[:2000]

    def run(self):
        """Compares every file; returns those that differ."""
        names = {name for folder in (self.dist, self.rebuilt) for name in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, name))}
        # What lists other files' checksums comes last, once those are judged.
        def order(name):
            lasts = (r"\.cdx\.json$", r"\.buildinfo$", r"^SHA256SUMS$")
            rank = next((i + 1 for i, last in enumerate(lasts) if re.search(last, name)), 0)
            return rank, name
        failed, stripped, accepted = [], [], []
        for name in sorted(names, key=order):
            signed, again = self.paths(name)
            if name.endswith(".asc"):
                say(f"{name}: a signature, not made again")
                continue
            if not os.path.exists(again):
                say(f"{name}: different: not made again")
                failed.append(name)
                continue
            if not os.path.exists(signed):
                say(f"{name}: different: made again, but not in {self.dist}")
                failed.append(name)
                continue
            if _sha256(signed) == _sha256(again):
                say(f"{name}: identical")
                continue
            same, said = False, ""
            if name.endswith(".rpm"):
                same, said = self.same_rpm(name)
            elif name.endswith(".zip"):
                same, said = self.same_zip(name)
            elif name.endswith(".cdx.json") and self.exe_sums:
                same, said = self.same_sbom(name)
            if same:
                say(f"{name}: {said}")
                stripped.append(name)
                continue
            if said:
                say(f"{name}: different: {said}")
            elif name.endswith(".buildinfo"):
                same, bad = self.same_record(name, stripped)
                if same:
                    say(f"{name}: different, in the checksums of the signed files, the entries"
                        " of the packages that signing, other versions or the root explain and"
                        " the fields of the system built on alone")
                    accepted.append(name)
                    continue
                if bad:
                    say(f"{name}: different, in entries of packages at their versions:"
                        f" {', '.join(bad)}")
                else:
                    say(f"{name}: different{self.summary(name)}")
            elif name == "SHA256SUMS" and (stripped or accepted):
                if self.same_sums(name, stripped + accepted):
                    say(f"{name}: different, in the checksums of the signed files and the build"
                        " record alone")
                    continue
                say(f"{name}: different")
            else:
                say(f"{name}: different{self.summary(name)}")
            failed.append(name)
        return failed


def rebuild(dist, work, rebuilt, machines, mirrors):
    records = glob.glob(os.path.join(dist, "nimi-*.buildinfo"))
    if len(records) != 1:
        fail(f"rebuild: {dist} should hold one nimi-<version>.buildinfo: {records}")
    version, build_arch, packages = read_record(records[0])
    archive = f"nimi-{version}.tar.gz"
    if not os.path.exists(os.path.join(dist, archive)):
        fail(f"rebuild: {dist} lacks the source archive {archive}")
    if not rebuilt:
        rebuilt = make(dist, work, archive, version, build_arch, packages, machines, mirrors)
    failed = Comparison(dist, rebuilt, os.path.join(work, "compared"), packages).run()
    if failed:
        raise Stop(f"rebuild: not the same bytes: {', '.join(failed)} (the rebuild is in"
                   f" {os.path.join(rebuilt, 'dist')})")
    say(f"every artifact of {dist} is made again the same")
