# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Rebuilds a release from its source archive and build record, and
compares every artifact with the release's.

The release is data here, and hostile until shown otherwise: every value
read from it (the build record's fields, the file names of SHA256SUMS, the
source archive's members) is checked against its grammar before use, with
bounded reads, and reaches a command as an argument or a file, never as
shell text. Its own code runs only inside the fresh root, and never with
this machine's root rights: run by a user, mmdebstrap's unshare mode maps
the root's root to that user's subordinate ids; run by root, the root's
work runs in a user namespace of its own that maps its root to an unused
unprivileged range. Within that, the release's code runs in a sandbox
(rebuild-sandbox.sh) with no network, no capabilities and no way out of the
root; what it made is read out of the one folder it shares as data.

In a fresh Debian 12 root made by mmdebstrap (packages from Debian's
registry alone) it installs the packages of nimi-<version>.buildinfo at
their versions (pinned by apt preferences; one the registry no longer serves
is named and taken at the newest) and the other machines' sysroot
packages, unpacks the source archive and installs its npm packages; then,
in the sandbox, it runs the release's set-up script, which finds all it
needs in, and the release command from the unpacked archive
(rebuild-inside.sh). One line per file says identical or different (with
diffoscope's summary where it is installed). It succeeds only when every
artifact is identical, but the signatures: a signed file is the same only
where the release's bytes are made again, byte for byte, from the
rebuild's unsigned file and the signature alone.
"""

import calendar
import collections
import ctypes
import email.utils
import glob
import hashlib
import json
import os
import pwd
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import zipfile
import zlib

from debian import deb822

from . import Stop, apt_repo, archives, artifacts, changelog, fail, machines, rpm_repo, write_text

# The fields of a build record that describe the system it was made on.
SYSTEM_FIELDS = ("Build-Path", "Build-Tainted-By")
HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE = os.path.join(HERE, "rebuild-inside.sh")
HOOK = os.path.join(HERE, "rebuild-hook.sh")
SANDBOX = os.path.join(HERE, "rebuild-sandbox.sh")
CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"
WORK_MARK = ".nimi-rebuild"  # in a WORK folder that a rebuild made

# The grammars of what a release gives (Debian policy 5.6.1, 5.6.7, 5.6.12).
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]+")
ARCHITECTURE = re.compile(r"[a-z0-9][a-z0-9-]*")
DEBIAN_VERSION = re.compile(r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~]*(?:-[A-Za-z0-9.+~]+)*")
NIMI_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+){1,3}")
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+~-]*")
SHA256 = re.compile(r"[0-9a-f]{64}")
RELATION = re.compile(rf"({PACKAGE.pattern})(?::({ARCHITECTURE.pattern}))? \(= ({DEBIAN_VERSION.pattern})\)")
# A rebuild of the same source for newer libraries, as dpkg records a
# binary-only upload: "Source: nimi (<version>)", "Version: <version>+b<n>",
# and its changelog entry, whose trailer dates it, in Binary-Only-Changes.
SOURCE_OF_REBUILD = re.compile(rf"nimi \(({NIMI_VERSION.pattern})\)")
REBUILD_NUMBER = re.compile(r"\+b([1-9][0-9]{0,2})")
ENTRY_TRAILER = re.compile(r" -- [^<>]+ <[^<>\s]+>  ([A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4}"
                           r" [0-9]{2}:[0-9]{2}:[0-9]{2} \+0000)")

# What the build record says: the source version, the build architecture,
# the packages as (name, architecture, version), and for a rebuild its
# number and the time it was made (or None), and its SOURCE_DATE_EPOCH (or
# None where it names none).
Record = collections.namedtuple("Record", "version build_arch packages rebuild epoch")

# What a release's files may be, at most.
RECORD_BYTES = 1 << 20
TEXT_BYTES = 64 << 20  # SHA256SUMS, an SBOM, what the root lists
# The files users add for the repositories, which only a signed release
# makes (an unsigned rebuild makes none): judged from the address and the
# key the release gives, and left out of SHA256SUMS's comparison.
KEYED = {"nimi.sources", "nimi.repo"}
# Where a release published its repositories that names none in its
# machines.json (1.5.0 left it empty for this address).
FORMER_REPOSITORIES = "file:/srv/nimi"
# SHA256SUMS, or a rebuild's nimi-<version>+b<n>.SHA256SUMS.
SUMS = re.compile(r"SHA256SUMS|nimi-[0-9.]+\+b[0-9]+\.SHA256SUMS")
# The repositories' trees, each made again from the release's own packages
# once those are judged, by this tree's code: each file the same but the
# signatures and the public key.
TREES = {"apt": {f"dists/{apt_repo.SUITE}/InRelease", f"dists/{apt_repo.SUITE}/Release.gpg"},
         "rpm": {"repodata/repomd.xml.asc", rpm_repo.KEY_FILE}}
TREE_FILES = 1000
ARTIFACT_BYTES = 512 << 20  # a package, a zip, and each member unpacked
SOURCE_MEMBERS, SOURCE_BYTES = 20000, 1 << 30


def say(message):
    print(f"rebuild: {message}", flush=True)


def sha256(path, kind="sha256"):
    digest = hashlib.new(kind)
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_bounded(path, limit, what):
    """The bytes of a regular file of at most LIMIT bytes."""
    info = os.lstat(path)
    if not stat.S_ISREG(info.st_mode):
        fail(f"rebuild: {what} {path} is not a regular file")
    if info.st_size > limit:
        fail(f"rebuild: {what} {path} is {info.st_size} bytes, more than {limit}")
    with open(path, "rb") as handle:
        return handle.read(limit + 1)


def read_text(path, limit, what):
    try:
        return read_bounded(path, limit, what).decode("utf-8")
    except UnicodeDecodeError:
        fail(f"rebuild: {what} {path} is not UTF-8 text")


def _field(record, name, path):
    if name not in record:
        fail(f"rebuild: {path} is no nimi build record: it has no {name} field")
    return record[name]


def _bad(path, field, value):
    fail(f"rebuild: {path}: the field {field} holds {value!r}, which is not of its form")


def _rebuild_of(record, path, version, package_version):
    """A rebuild's number and time, from its package version and its entry."""
    number = REBUILD_NUMBER.fullmatch(package_version[len(version):])
    if not package_version.startswith(version) or not number:
        _bad(path, "Version", package_version)
    lines = [line[1:] for line in _field(record, "Binary-Only-Changes", path).strip("\n").split("\n")]
    trailer = ENTRY_TRAILER.fullmatch(lines[-1])
    if lines[0] != changelog.debian_heading(package_version) or not trailer:
        _bad(path, "Binary-Only-Changes", f"{lines[0]} ... {lines[-1]}")
    try:
        made = email.utils.parsedate_to_datetime(trailer.group(1))
    except (TypeError, ValueError):
        _bad(path, "Binary-Only-Changes", lines[-1])
    return int(number.group(1)), int(made.timestamp())


def read_record(path):
    """The Record of a .buildinfo, each package as (name, architecture,
    version): those installed (Installed-Build-Depends, of the build
    architecture where not qualified) and those unpacked into sysroots
    (Sysroot-Packages). Every value is checked against its grammar; a
    malformed one stops the rebuild."""
    text = read_text(path, RECORD_BYTES, "the build record")
    record = deb822.Deb822(text.splitlines())
    source = _field(record, "Source", path)
    of_rebuild = SOURCE_OF_REBUILD.fullmatch(source)
    if source != "nimi" and not of_rebuild:
        _bad(path, "Source", source)
    version = _field(record, "Version", path)
    rebuild = None
    if of_rebuild:
        rebuild = _rebuild_of(record, path, of_rebuild.group(1), version)
        version = of_rebuild.group(1)
    if not NIMI_VERSION.fullmatch(version):
        _bad(path, "Version", version)
    build_arch = _field(record, "Build-Architecture", path)
    if not ARCHITECTURE.fullmatch(build_arch):
        _bad(path, "Build-Architecture", build_arch)
    packages = []
    for entry in _field(record, "Installed-Build-Depends", path).split(","):
        match = RELATION.fullmatch(entry.strip())
        if not match:
            _bad(path, "Installed-Build-Depends", entry.strip())
        name, arch, pinned = match.groups()
        packages.append((name, arch or build_arch, pinned))
    for line in record.get("Sysroot-Packages", "").splitlines():
        if not line.strip():
            continue
        fields = line.split()
        if (len(fields) != 4 or not PACKAGE.fullmatch(fields[0])
                or not ARCHITECTURE.fullmatch(fields[1])
                or not DEBIAN_VERSION.fullmatch(fields[2]) or not SHA256.fullmatch(fields[3])):
            _bad(path, "Sysroot-Packages", line.strip())
        packages.append(tuple(fields[:3]))
    for field, digits in (("Checksums-Md5", 32), ("Checksums-Sha1", 40), ("Checksums-Sha256", 64)):
        for line in record.get(field, "").splitlines():
            fields = line.split()
            if line.strip() and (len(fields) != 3 or not re.fullmatch(f"[0-9a-f]{{{digits}}}", fields[0])
                                 or not fields[1].isdigit() or not FILE_NAME.fullmatch(fields[2])):
                _bad(path, field, line.strip())
    _field(record, "Checksums-Sha256", path)
    epoch = re.search(r'^ *SOURCE_DATE_EPOCH="([0-9]{1,12})"$', record.get("Environment", ""), re.M)
    return Record(version, build_arch, packages, rebuild, epoch and int(epoch.group(1)))


def check_sums(path):
    """SHA256SUMS as sha256sum writes it, of plain file names: (sum, name) pairs."""
    pairs = []
    for line in read_text(path, TEXT_BYTES, "SHA256SUMS").splitlines():
        match = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
        if not match or not FILE_NAME.fullmatch(match.group(2)):
            fail(f"rebuild: {path} holds the line {line!r}, which is not a checksum of a plain file")
        pairs.append(match.groups())
    return pairs


def check_source(path, version):
    """The source archive, read as a stream: a gzip-compressed tar whose
    members are plain files and folders under nimi-<version>/, of bounded
    number and size. Returns the address its machines.json gives the
    repositories (None where it gives none that is a string), and the
    text of that machines.json (None where it has none of bounded size)."""
    top = f"nimi-{version}"
    count = total = 0
    table = None
    try:
        with tarfile.open(path, "r|gz") as archive:
            for member in archive:
                count += 1
                total += member.size
                parts = member.name.split("/")
                if (parts[0] != top or any(part in ("", ".", "..") for part in parts[1:])
                        or not (member.isfile() or member.isdir())):
                    fail(f"rebuild: the source archive {path} holds {member.name!r}, which is no"
                         f" plain file or folder under {top}/")
                if count > SOURCE_MEMBERS or total > SOURCE_BYTES:
                    fail(f"rebuild: the source archive {path} holds more than {SOURCE_MEMBERS}"
                         f" members or {SOURCE_BYTES} bytes")
                if member.isfile():  # read through, so that a cut archive shows
                    handle = archive.extractfile(member)
                    if member.name == f"{top}/machines.json" and member.size <= RECORD_BYTES:
                        table = handle.read()
                    while handle.read(1 << 20):
                        pass
    except (tarfile.TarError, EOFError, OSError, zlib.error) as error:
        fail(f"rebuild: the source archive {path} is cut short or no gzip-compressed tar: {error}")
    if count == 0:
        fail(f"rebuild: the source archive {path} is empty")
    try:
        address = json.loads(table)["project"]["repositories"] if table else None
    except (ValueError, KeyError, TypeError):
        address = None
    if address == "":
        address = FORMER_REPOSITORIES
    return (address if isinstance(address, str) else None), table


def sysroot_targets(table, targets, build_arch):
    """The machines of TARGETS whose sysroot the release makes from
    packages taken as files (a Linux row of its machines.json, the text
    TABLE, read as data, that is not this machine's and installs no
    packages of its own), each a plain name. A table of a form this tree
    does not read gives none."""
    try:
        rows = json.loads(machines.expanded(table.decode("utf-8")))["machines"]
        found = [row["target"] for row in rows if row["target"] in targets and row["system"] == "linux"
                 and row.get("debarch") != build_arch and "links" not in row]
    except (AttributeError, KeyError, TypeError, ValueError):
        return []
    return [target for target in found if isinstance(target, str) and FILE_NAME.fullmatch(target)]


def set_up_packages(table, targets, build_arch):
    """The Debian packages the release's own set-up installs for what the
    rebuild makes (its build, release and web groups, the browsers, and the
    rows of the machines made but this machine's), from the text TABLE of
    its machines.json, read as data: each a package name of Debian's
    grammar. A table of a form this tree does not read gives none."""
    try:
        table = json.loads(machines.expanded(table.decode("utf-8")))
        needs = [need for group in ("build", "release", "web") for need in table["groups"].get(group, [])]
        needs += list(table["browsers"].values())
        for row in table["machines"]:
            host = row["system"] == "linux" and row.get("debarch") == build_arch
            if row["target"] in targets and not host:
                needs += row["needs"]
        names = [need.split(":", 1)[0] for need in needs]
    except (AttributeError, KeyError, TypeError, ValueError):
        return []
    return sorted({name for name in names if isinstance(name, str) and PACKAGE.fullmatch(name)})


def entries(packages):
    """The packages as name:arch=version."""
    return [f"{name}:{arch}={version}" for name, arch, version in packages]


def prepare_work(work, parts):
    """WORK for a rebuild: a new or empty folder, or one that a rebuild made
    (it holds WORK_MARK), of which only PARTS, what a rebuild makes there,
    are removed. Any other folder stops it: it is the user's."""
    if os.path.islink(work) or (os.path.lexists(work) and not os.path.isdir(work)):
        fail(f"rebuild: WORK {work} is not a folder")
    if os.path.isdir(work):
        names = os.listdir(work)
        if names and WORK_MARK not in names:
            fail(f"rebuild: WORK {work} holds files that no rebuild made; give a new or empty"
                 " folder (-D WORK=<folder>)")
        for name in parts:
            path = os.path.join(work, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
    os.makedirs(work, exist_ok=True)
    write_text(os.path.join(work, WORK_MARK), "a folder of nimi's rebuild, which removes what it made here\n")


def _unused_ids():
    """The start of 65536 ids that no account, group or subordinate range
    of this machine uses, for the root's work when run as root."""
    used = [0]
    for name in ("/etc/subuid", "/etc/subgid"):
        if os.path.exists(name):
            with open(name, encoding="utf-8") as handle:
                for line in handle:
                    fields = line.strip().split(":")
                    if len(fields) == 3 and fields[1].isdigit() and fields[2].isdigit():
                        used.append(int(fields[1]) + int(fields[2]))
    used += [entry.pw_uid + 1 for entry in pwd.getpwall()]
    with open("/etc/group", encoding="utf-8") as handle:
        used += [int(line.split(":")[2]) + 1 for line in handle
                 if line.count(":") >= 3 and line.split(":")[2].isdigit()]
    start = max(max(used), 1 << 20)
    return (start + 0xFFFF) // 0x10000 * 0x10000


def run_unprivileged(command, log, base):
    """COMMAND as the root of a new user namespace whose ids 0 to 65535 are
    BASE to BASE+65535 here: it has no rights on this machine's files that
    those ids do not have. For root, which mmdebstrap gives no namespace."""
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready_r)
            os.close(go_w)
            libc = ctypes.CDLL(None, use_errno=True)
            if libc.unshare(0x10000000) != 0:  # CLONE_NEWUSER
                os.write(2, b"rebuild: no user namespace can be made\n")
                os._exit(126)
            os.write(ready_w, b"1")
            if os.read(go_r, 1) != b"1":
                os._exit(126)
            os.setgroups([])
            os.setgid(0)
            os.setuid(0)
            os.dup2(log.fileno(), 1)
            os.dup2(log.fileno(), 2)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    os.close(ready_w)
    os.close(go_r)
    mapped = os.read(ready_r, 1) == b"1"
    if mapped:
        for name in ("uid_map", "gid_map"):
            with open(f"/proc/{pid}/{name}", "w", encoding="ascii") as handle:
                handle.write(f"0 {base} 65536\n")
        os.write(go_w, b"1")
    os.close(go_w)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def make(dist, work, archive, version, build_arch, packages, machines, debian, again=None, partial=False,
         more=(), sysroots=()):
    """Makes the release again in a fresh root; its files land in WORK/out.
    AGAIN is a rebuild's number and time, which the release is given;
    PARTIAL, that MACHINES are a partial release's (its ONLY). MORE are
    the packages the release's set-up installs: those the build record
    does not name are put in at the newest version, as that set-up would,
    for it runs with no network in the root. The sysroots of SYSROOTS are
    made before it by this tree's code (the release's build, with no
    network, takes them from the cache, or their packages where its
    sysroots are of another form)."""
    prepare_work(work, ("in", "made", "out", "compared", "mmdebstrap.log"))
    as_root = os.geteuid() == 0
    # As root, what the root's work reads and writes is staged in a folder of
    # its own that its unprivileged ids own, as WORK's may be closed to them.
    stage = tempfile.mkdtemp(prefix="nimi-rebuild.") if as_root else work
    into, made = os.path.join(stage, "in"), os.path.join(stage, "made")
    os.makedirs(into)
    os.makedirs(made)
    shutil.copyfile(os.path.join(dist, archive), os.path.join(into, archive))
    shutil.copyfile(INSIDE, os.path.join(into, "inside.sh"))
    # The hook, a file mmdebstrap runs as it is (no shell reads its name),
    # given nothing but the root's folder; the rest it reads from files.
    for hook, source in (("setup-hook", HOOK), ("customize-hook", HOOK), ("sandbox", SANDBOX)):
        shutil.copyfile(source, os.path.join(into, hook))
        os.chmod(os.path.join(into, hook), 0o755)
    # This tree's formats package, which makes the sysroots in the root
    # from the release's machines.json before any code of the release runs.
    os.makedirs(os.path.join(into, "trusted", "formats"))
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".py"):
            shutil.copyfile(os.path.join(HERE, name), os.path.join(into, "trusted", "formats", name))
    write_text(os.path.join(into, "sysroots.txt"), "".join(f"{target}\n" for target in sysroots))
    write_text(os.path.join(into, "archive"), archive)
    write_text(os.path.join(into, "version"), version)
    write_text(os.path.join(into, "machines"), ";".join(machines))
    write_text(os.path.join(into, "rebuild"), f"{again[0]} {again[1]}" if again else "")
    write_text(os.path.join(into, "partial"), "partial" if partial else "")
    # The certificates this machine trusts, for npm's registry behind a
    # proxy that a fresh root would not know; they change no artifact.
    if os.path.exists(CERTIFICATES):
        shutil.copyfile(CERTIFICATES, os.path.join(into, "host-ca.crt"))
    else:
        write_text(os.path.join(into, "host-ca.crt"), "")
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
    unrecorded = [name for name in more if name not in install]
    if unrecorded:
        say(f"not in the build record, installed at the newest: {', '.join(unrecorded)}")
        install += unrecorded
    write_text(os.path.join(into, "nimi-buildinfo.pref"), "\n".join(preferences))
    write_text(os.path.join(into, "wanted.txt"), "".join(f"{line}\n" for line in wanted))
    write_text(os.path.join(into, "names.txt"),
           "".join(line.split("=")[0] + "\n" for line in wanted))
    write_text(os.path.join(into, "install.txt"), "".join(f"{name}\n" for name in install))

    say(f"nimi {version} in a fresh Debian 12 root ({work}); this takes a while")
    command = [
        "mmdebstrap", "--mode=unshare", "--variant=apt", f"--architectures={','.join(architectures)}",
        f"--setup-hook={into}/setup-hook", f"--customize-hook={into}/customize-hook",
        debian["suite"], "/dev/null", *debian["mirrors"]]
    log = os.path.join(work, "mmdebstrap.log")
    with open(log, "w", encoding="utf-8") as handle:
        if as_root:
            base = _unused_ids()
            say(f"run as root: the root's work runs as ids {base} to {base + 65535} of a user"
                " namespace of its own, with no root rights here")
            for folder in (stage, made):
                os.chown(folder, base, base)
            os.chmod(stage, 0o755)
            failed = run_unprivileged(command, handle, base)
        else:
            failed = subprocess.run(command, stdout=handle, stderr=subprocess.STDOUT).returncode
    if failed:
        with open(log, encoding="utf-8", errors="replace") as handle:
            tail = "".join(handle.readlines()[-40:])
        fail(f"rebuild: the root or the release in it failed ({log}):\n{tail}")
    # What the root's build left is data: read out into a folder the root
    # never saw (its processes are gone with its namespaces by now).
    copy_out(made, os.path.join(work, "out"))
    shutil.rmtree(stage if as_root else made)
    return os.path.join(work, "out")


def copy_out(made, out):
    """What the root's build left in MADE, read as data: its regular files
    and folders, each opened without following a link (the folder MADE
    itself too), copied into OUT, made new; a link, a device or anything
    else anywhere in it stops the rebuild, for the release's own code may
    have put it there to choose what is compared."""
    os.makedirs(out)
    count = 0

    def walk(folder, shown, into):
        nonlocal count
        for name in sorted(os.listdir(folder)):
            count += 1
            info = os.stat(name, dir_fd=folder, follow_symlinks=False)
            path = os.path.join(shown, name)
            if count > TREE_FILES * 10:
                fail(f"rebuild: the root's build left more than {TREE_FILES * 10} files")
            if stat.S_ISDIR(info.st_mode):
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=folder)
                try:
                    os.mkdir(os.path.join(into, name))
                    walk(inner, path, os.path.join(into, name))
                finally:
                    os.close(inner)
            elif stat.S_ISREG(info.st_mode) and info.st_size <= ARTIFACT_BYTES:
                source = os.open(name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=folder)
                with os.fdopen(source, "rb") as reading, open(os.path.join(into, name), "xb") as writing:
                    shutil.copyfileobj(reading, writing)
            else:
                fail(f"rebuild: the root's build left {path!r}, which is no regular file of an artifact's"
                     " size nor a folder: what it makes is read as data, never through a link")

    try:
        top = os.open(made, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError as error:
        fail(f"rebuild: the root's output {made} is no folder: {error}")
    try:
        walk(top, "", out)
    except OSError as error:
        fail(f"rebuild: the root's output cannot be read as plain files and folders: {error}")
    finally:
        os.close(top)


# The tags of an rpm's signature header that signing adds or changes: the
# signatures, and the room kept free for them (rpm's rpmtag.h).
RPM_SIGNATURE_TAGS = {267, 268, 1002, 1005, 1008}
RPM_REGION = 62
RPM_ALIGN = {3: 2, 4: 4, 5: 8}
RPM_SIZE = {0: 0, 1: 1, 2: 1, 3: 2, 4: 4, 5: 8}


def rpm_parts(data):
    """An rpm's lead, its signature header's values by tag, and the bytes
    after it (header and payload), or a reason it is not an rpm of that
    form: every byte of the signature header must be one of its values,
    the region that closes it, or padding of zeros."""
    if len(data) < 112 or data[:4] != b"\xed\xab\xee\xdb" or data[96:104] != b"\x8e\xad\xe8\x01\0\0\0\0":
        return None, "it is no rpm"
    count, size = int.from_bytes(data[104:108], "big"), int.from_bytes(data[108:112], "big")
    store_start = 112 + 16 * count
    end = store_start + size
    if count > 1000 or end > len(data):
        return None, "its signature header is cut short"
    store = data[store_start:end]
    values, spans = {}, []
    for i in range(count):
        tag, kind, offset, number = (int.from_bytes(data[112 + 16 * i + 4 * j:116 + 16 * i + 4 * j],
                                                    "big") for j in range(4))
        if tag in values or offset >= size:
            return None, f"its signature header has tag {tag} twice, or out of bounds"
        if kind in RPM_SIZE:
            length = RPM_SIZE[kind] * number
        elif kind == 7:
            length = number
        elif kind in (6, 8, 9):
            length, left = 0, number if kind != 6 else 1
            while left:
                stop = store.find(b"\0", offset + length)
                if stop < 0:
                    return None, "a string of its signature header is not closed"
                length, left = stop + 1 - offset, left - 1
        else:
            return None, f"its signature header has a value of unknown type {kind}"
        if offset + length > size:
            return None, "a value of its signature header runs past its end"
        values[tag] = store[offset:offset + length]
        spans.append((offset, offset + length, RPM_ALIGN.get(kind, 1)))
    if values.get(RPM_REGION) != (RPM_REGION.to_bytes(4, "big") + (7).to_bytes(4, "big")
                                  + (-16 * count).to_bytes(4, "big", signed=True)
                                  + (16).to_bytes(4, "big")):
        return None, "its signature header has no region of the usual form"
    at = 0
    for start, stop, align in sorted(spans):
        if start < at or store[at:start] != b"\0" * (start - at) or start - at >= max(align, 1):
            return None, "its signature header holds bytes that are no value of it"
        at = stop
    padded = end + (-end % 8)
    if at != size or data[end:padded] != b"\0" * (padded - end):
        return None, "its signature header holds bytes that are no value of it"
    return (data[:96], values, data[padded:]), ""


def zip_members(path):
    """The member names of a zip, each of bounded size, or None."""
    try:
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
    except (zipfile.BadZipFile, OSError):
        return None
    if any(info.file_size > ARTIFACT_BYTES for info in infos):
        return None
    return [info.filename for info in infos]


def unzip(path, folder):
    """Unpacks a zip whose members are one folder of plain files, reading
    each with bounded memory; its members' names in order."""
    names = zip_members(path)
    if not names:
        return None
    top = names[0]
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._+-]*/", top):
        return None
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist()[1:]:
                name = info.filename[len(top):]
                if not info.filename.startswith(top) or not FILE_NAME.fullmatch(name):
                    return None
                target = os.path.join(folder, top, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with archive.open(info) as source, open(target, "wb") as sink:
                    shutil.copyfileobj(source, sink, 1 << 20)
    except (zipfile.BadZipFile, OSError, EOFError, zlib.error):  # a cut or changed member
        return None
    return names


class Comparison:
    """The release in DIST against the one made again in REBUILT (a folder
    holding dist/, unserved.txt and installed.txt), in SCRATCH."""

    def __init__(self, dist, rebuilt, scratch, packages, epoch=None, repositories=None):
        self.dist, self.rebuilt, self.scratch = dist, os.path.join(rebuilt, "dist"), scratch
        self.epoch = epoch  # when the release was made, which dates its repositories
        self.repositories = repositories  # where its source archive says they are published
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.exe_sums = []  # signed and unsigned nimi.exe checksums, in pairs
        # What was taken at another version, and what was installed besides.
        self.other_versions = set()
        listing = read_text(os.path.join(rebuilt, "unserved.txt"), TEXT_BYTES, "the list")
        for line in listing.split():
            self.other_versions.add(re.sub(r"[:=].*", "", line))
            say(f"the registry no longer serves {line}: taken at the newest")
        listed = {name for name, _, _ in packages}
        self.installed = read_text(os.path.join(rebuilt, "installed.txt"), TEXT_BYTES,
                                   "the list").splitlines()
        besides = [line for line in self.installed if line.split(" ")[0] not in listed]
        self.other_versions |= {line.split(" ")[0] for line in besides}
        if besides:
            say(f"installed besides the .buildinfo's packages: {', '.join(besides)}")

    def paths(self, name):
        return os.path.join(self.dist, name), os.path.join(self.rebuilt, name)

    def same_rpm(self, name):
        """An .rpm: the same where its lead, header and payload are the
        rebuild's byte for byte, and its signature header holds the
        rebuild's values but for the signatures and the room kept for them."""
        parts = []
        for path in self.paths(name):
            part, why = rpm_parts(read_bounded(path, ARTIFACT_BYTES, "the package"))
            if not part:
                return False, f"{path}: {why}"
            parts.append(part)
        (lead, signed, rest), (again_lead, unsigned, again_rest) = parts
        if lead != again_lead or rest != again_rest:
            return False, "its lead, header or payload differ"
        for tag in set(signed) | set(unsigned):
            if tag not in RPM_SIGNATURE_TAGS and tag != RPM_REGION and signed.get(tag) != unsigned.get(tag):
                return False, f"its signature header differs in tag {tag}, which is no signature"
        return True, ("the same once its signature is taken off: its lead, header and payload"
                      " the rebuild's byte for byte, and its signature header but for the"
                      " signature")

    def same_zip(self, name):
        """A zip: the same where the rebuild's members, with each .exe the
        release's once osslsigncode remove-signature gives the rebuild's
        .exe back from it, make the release's zip again byte for byte."""
        signed, again = self.paths(name)
        scratch = os.path.join(self.scratch, name)
        names = [unzip(path, os.path.join(scratch, side))
                 for side, path in (("signed", signed), ("unsigned", again))]
        if not names[0] or not names[1]:
            return False, "it does not unpack as one folder of plain files"
        if names[0] != names[1]:
            return False, "its members differ"
        top = names[1][0].rstrip("/")
        with zipfile.ZipFile(again) as archive:  # its time, as zip wrote it at UTC
            epoch = calendar.timegm((*archive.infolist()[0].date_time, 0, 0, 0))
        # The recipe makes the rebuild's own zip again, or it is not the release's recipe.
        remade = os.path.join(scratch, "remade.zip")
        archives.write_zip(os.path.join(scratch, "unsigned"), top, epoch, remade)
        if sha256(remade) != sha256(again):
            return False, "the rebuild's zip is not made again by the release's recipe"
        stripped, sums = [], []
        for member in names[1][1:]:
            one = os.path.join(scratch, "signed", member)
            other = os.path.join(scratch, "unsigned", member)
            if member.endswith(".exe") and sha256(one) != sha256(other):
                removed = subprocess.run(["osslsigncode", "remove-signature", "-in", one,
                                          "-out", one + ".unsigned"], capture_output=True)
                if removed.returncode or sha256(one + ".unsigned") != sha256(other):
                    return False, f"{member} differs, also once its signature is taken off"
                sums.append((sha256(one), sha256(other)))
                shutil.copyfile(one, other)
                stripped.append(member)
        archives.write_zip(os.path.join(scratch, "unsigned"), top, epoch, remade)
        if sha256(remade) != sha256(signed):
            return False, ("the rebuild's members with the release's signed programs do not"
                           " make the release's zip")
        self.exe_sums += sums
        return True, (f"identical once osslsigncode remove-signature takes the signature off"
                      f" {', '.join(stripped) or 'nothing'}: the rebuild's members with the"
                      " release's signed programs make the release's zip byte for byte")

    def same_sbom(self, name):
        """An SBOM of a signed program: the same, byte for byte, once the
        signed program's checksum is the unsigned one's and the serial
        number, a name of the content, is the rebuild's."""
        texts = [read_text(path, TEXT_BYTES, "the SBOM") for path in self.paths(name)]
        serials = [re.findall(r'"serialNumber": "(urn:uuid:[0-9a-f-]{36})"', text) for text in texts]
        if len(serials[0]) != 1 or len(serials[1]) != 1:
            return False, "it has not one serial number"
        replaced = texts[0].replace(serials[0][0], serials[1][0])
        for signed, unsigned in self.exe_sums:
            replaced = replaced.replace(signed, unsigned)
        if replaced == texts[1]:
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

    def resummed(self, text, judged, line):
        """TEXT with the release's checksums of the files JUDGED replaced by
        the rebuild's, each in the form LINE(digest, size, name) gives."""
        for file in judged:
            signed, again = self.paths(file)
            for kind in ("md5", "sha1", "sha256"):
                text = text.replace(line(sha256(signed, kind), os.path.getsize(signed), file),
                                    line(sha256(again, kind), os.path.getsize(again), file))
        return text

    def same_record(self, name, judged):
        """A .buildinfo: the same once the release's checksums of the files
        JUDGED are the rebuild's, but for the entries of the packages that
        signing, other versions or the root explain, and the fields that
        describe the system built on (Build-Path, Build-Tainted-By), which
        are named where they differ."""
        def taken_otherwise(line):
            # A sysroot's package that had to be taken at another version.
            match = re.fullmatch(r" (\S+) \S+ \S+ [0-9a-f]{64}", line)
            return match and match.group(1) in self.other_versions

        def kept(path, resum):
            text = read_text(path, RECORD_BYTES, "the build record")
            if resum:
                text = self.resummed(text, judged, lambda digest, size, file: f" {digest} {size} {file}\n")
            record = deb822.Deb822(text.splitlines())
            system = {field: record.pop(field, None) for field in SYSTEM_FIELDS}
            lines = record.dump().splitlines()
            return [line for line in lines
                    if not re.fullmatch(r" [^ ]+ \(= [^)]+\),?", line)
                    and not taken_otherwise(line)], system
        bad = self.unexplained(name)
        signed, again = self.paths(name)
        (one, one_system), (other, other_system) = kept(signed, True), kept(again, False)
        for field in SYSTEM_FIELDS:
            if one_system[field] != other_system[field]:
                say(f"{name}: {field} differs, as the systems built on do:"
                    f" {one_system[field]!r} against {other_system[field]!r}")
        return not bad and one == other, bad

    def same_keyed(self, name):
        """nimi.sources or nimi.repo: what this tree's code writes for the
        address the release's source archive gives (each takes the key from
        the copy a user checked)."""
        if self.repositories is None:
            return False, "the source archive names no address for the repositories"
        try:
            want = (apt_repo.sources(f"{self.repositories}/apt") if name == "nimi.sources"
                    else rpm_repo.repo(f"{self.repositories}/rpm"))
        except Stop as stop:
            return False, str(stop)
        if read_text(self.paths(name)[0], RECORD_BYTES, name) != want:
            return False, f"not what the address {self.repositories} of its source archive gives"
        return True, f"what the address {self.repositories} of its source archive gives"

    def same_manifest(self, name, judged):
        """The release's manifest: the same, once the release's checksums of
        the files JUDGED are the rebuild's and the files only a signed
        release makes (KEYED) are left out."""
        signed, again = self.paths(name)
        one, other = artifacts.read_manifest(signed), artifacts.read_manifest(again)
        rebuilt = {entry["name"]: entry["sha256"] for entry in other["files"]}
        kept = []
        for entry in one["files"]:
            if entry["name"] in KEYED:
                continue
            if entry["name"] in judged:
                entry = {**entry, "sha256": rebuilt.get(entry["name"])}
            kept.append(entry)
        return {**one, "files": kept} == other

    def same_sums(self, name, judged):
        """SHA256SUMS: the same, byte for byte, once the release's checksums
        of the files JUDGED are the rebuild's."""
        signed, again = self.paths(name)
        check_sums(signed)
        text = "".join(line for line in read_text(signed, TEXT_BYTES, "SHA256SUMS").splitlines(True)
                       if line.rstrip("\n").split("  ", 1)[-1] not in KEYED)
        text = self.resummed(text, judged, lambda digest, size, file: f"{digest}  {file}\n")
        return text == read_text(again, TEXT_BYTES, "SHA256SUMS")

    def tree_files(self, top):
        """The files of the tree TOP, by path within it; None where it holds
        what no repository does (a link, a device, a name not of its form,
        more files than a repository has)."""
        found = {}
        for folder, folders, files in os.walk(top):
            for name in folders + files:
                path = os.path.join(folder, name)
                mode = os.lstat(path).st_mode
                if not FILE_NAME.fullmatch(name) or not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                    return None
                if stat.S_ISREG(mode):
                    found[os.path.relpath(path, top)] = path
            if len(found) > TREE_FILES:
                return None
        return found

    def same_tree(self, name):
        """The repository NAME (apt or rpm): the same where this tree's code,
        given the release's packages and source package (judged before), its public key (the
        RPM tree's, with which the APT tree's signatures are checked too) and
        the address its source archive gives, makes each file of it again,
        but the signatures."""
        top = os.path.join(self.dist, name)
        held = self.tree_files(top)
        if held is None:
            return False, "it holds a link, a device or a name not of a repository's files"
        key = os.path.join(self.dist, "rpm", rpm_repo.KEY_FILE)
        if not os.path.lexists(key) or not stat.S_ISREG(os.lstat(key).st_mode) \
                or os.path.getsize(key) > RECORD_BYTES:
            return False, f"the release holds no public key rpm/{rpm_repo.KEY_FILE} of a key's size"
        public_key = read_text(key, RECORD_BYTES, "the public key")
        url = f"{self.repositories}/{name}" if self.repositories else None
        kind = ".deb" if name == "apt" else ".rpm"
        packages = sorted(os.path.join(self.dist, one) for one in os.listdir(self.dist)
                          if one.endswith(kind) and FILE_NAME.fullmatch(one))
        again = os.path.join(self.scratch, f"{name}-again")
        if name == "apt":
            architectures = sorted({os.path.basename(one)[:-4].rsplit("_", 1)[-1] for one in packages})
            if not all(ARCHITECTURE.fullmatch(arch) for arch in architectures):
                return False, "its packages' names give no Debian architecture"
        try:
            if name == "apt":
                dscs = sorted(os.path.join(self.dist, one) for one in os.listdir(self.dist)
                              if one.endswith(".dsc") and FILE_NAME.fullmatch(one))
                apt_repo.write(packages, again, self.epoch, architectures, url, public_key, dscs)
            else:
                rpm_repo.write(packages, again, self.epoch, public_key, url)
        except Stop as stop:
            return False, str(stop)
        made = self.tree_files(again)
        differ = sorted(path for path in set(held) | set(made) if path not in TREES[name]
                        and (path not in held or path not in made or sha256(held[path]) != sha256(made[path])))
        missing = sorted(TREES[name] - set(held))
        if differ or missing:
            return False, f"{', '.join(differ + [f'{path} (none)' for path in missing])}"
        return True, (f"the tree its packages give, made again, but {' and '.join(sorted(TREES[name]))},"
                      " which are not")

    def summary(self, name):
        if not shutil.which("diffoscope"):
            return ""
        said = subprocess.run(["diffoscope", "--no-progress", "--text", "-", *self.paths(name)],
                              capture_output=True, text=True).stdout
        return "\n" + said[:2000]

    def run(self):
        """Compares every file; returns those that differ."""
        names = {name for folder in (self.dist, self.rebuilt) for name in os.listdir(folder)
                 if not os.path.isdir(os.path.join(folder, name))
                 or os.path.islink(os.path.join(folder, name))}
        folders = {name for name in os.listdir(self.dist) if name not in names}
        # What lists other files' checksums comes last, once those are judged.
        def order(name):
            lasts = (re.compile(r".*\.cdx\.json"), re.compile(r".*\.buildinfo"),
                     re.compile(r".*\.manifest\.json"), SUMS)
            rank = next((i + 1 for i, last in enumerate(lasts) if last.fullmatch(name)), 0)
            return rank, name
        failed, stripped, accepted = [], [], []
        for name in sorted(names, key=order):
            signed, again = self.paths(name)
            if not FILE_NAME.fullmatch(name):
                say(f"{name!r}: different: not a plain file name")
                failed.append(name)
                continue
            if name.endswith(".asc"):
                say(f"{name}: a signature, not made again")
                continue
            if name in KEYED:
                if not os.path.lexists(signed) or not stat.S_ISREG(os.lstat(signed).st_mode):
                    say(f"{name}: different: not a regular file of the release")
                    failed.append(name)
                    continue
                same, said = self.same_keyed(name)
                say(f"{name}: a signed release's alone, {said}" if same else f"{name}: different: {said}")
                if not same:
                    failed.append(name)
                continue
            if not os.path.lexists(again):
                say(f"{name}: different: not made again")
                failed.append(name)
                continue
            if not os.path.lexists(signed):
                say(f"{name}: different: made again, but not in {self.dist}")
                failed.append(name)
                continue
            if not all(stat.S_ISREG(os.lstat(path).st_mode) for path in (signed, again)):
                say(f"{name}: different: not a regular file in both")
                failed.append(name)
                continue
            if sha256(signed) == sha256(again):
                say(f"{name}: identical")
                continue
            same, said = False, ""
            try:
                if name.endswith(".rpm"):
                    same, said = self.same_rpm(name)
                elif name.endswith(".zip"):
                    same, said = self.same_zip(name)
                elif name.endswith(".cdx.json") and self.exe_sums:
                    same, said = self.same_sbom(name)
            except (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error) as error:
                same, said = False, f"it cannot be read as its format: {error}"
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
            elif name.endswith(".manifest.json") and (stripped or accepted):
                if self.same_manifest(name, stripped + accepted):
                    say(f"{name}: different, in the checksums of the signed files and the build"
                        " record, and the files a signed release alone makes")
                    accepted.append(name)
                    continue
                say(f"{name}: different{self.summary(name)}")
            elif SUMS.fullmatch(name) and (stripped or accepted):
                if self.same_sums(name, stripped + accepted):
                    say(f"{name}: different, in the checksums of the signed files and the build"
                        " record alone")
                    continue
                say(f"{name}: different")
            else:
                say(f"{name}: different{self.summary(name)}")
            failed.append(name)
        # The repositories last, from the packages judged above.
        for name in sorted(folders):
            if name not in TREES:
                say(f"{name!r}: different: a folder, which a release makes none of but {', '.join(TREES)}")
                failed.append(name)
                continue
            if self.epoch is None:
                same, said = False, "the build record gives no SOURCE_DATE_EPOCH to date it by"
            else:
                same, said = self.same_tree(name)
            say(f"{name}/: {said}" if same else f"{name}/: different: {said}")
            if not same:
                failed.append(name)
        return failed


def released_machines(names, version, rows, dist=None, release_version=None):
    """The targets of the machines table ROWS that a release of VERSION
    holding the files NAMES was made for: those its manifest names (checked
    against its grammar), or, for a release made before there were
    manifests, those whose SBOM, nimi-<version>-<cpu>-<system>.cdx.json, it
    holds. A partial release (ONLY) gives some, to be made again alone;
    where it names a machine the table has not, all, as the release's own
    table says."""
    manifest = f"nimi-{release_version or version}.manifest.json"
    if dist is not None and manifest in names:
        path = os.path.join(dist, manifest)
        if not stat.S_ISREG(os.lstat(path).st_mode):
            fail(f"rebuild: {path} is not a regular file")
        listed = artifacts.read_manifest(path)
        found = set()
        for entry in listed["files"]:
            machine = entry["machine"]
            found.update(machine if isinstance(machine, list) else [machine] if machine else [])
        known = [row["target"] for row in rows]
        if not found or not found <= set(known):
            return known
        return [target for target in known if target in found]
    sboms = {name for name in names if name.startswith(f"nimi-{version}-") and name.endswith(".cdx.json")
             and name != f"nimi-{version}-web.cdx.json"}
    named = {f"nimi-{version}-{row['cpu']}-{row['system']}.cdx.json": row["target"] for row in rows}
    if not sboms or not sboms <= set(named):
        return [row["target"] for row in rows]
    return [target for name, target in named.items() if name in sboms]


def rebuild(dist, work, rebuilt, machines, debian):
    records = glob.glob(os.path.join(glob.escape(dist), "nimi-*.buildinfo"))
    if len(records) != 1:
        fail(f"rebuild: {dist} should hold one nimi-<version>.buildinfo: {records}")
    version, build_arch, packages, again, epoch = read_record(records[0])
    # A rebuild for newer libraries is named for its own version.
    release_version = f"{version}+b{again[0]}" if again else version
    if os.path.basename(records[0]) != f"nimi-{release_version}.buildinfo":
        fail(f"rebuild: {records[0]} is the build record of nimi {release_version}")
    sums = os.path.join(dist, "SHA256SUMS" if not again else f"nimi-{release_version}.SHA256SUMS")
    if os.path.exists(sums):
        check_sums(sums)
    archive = f"nimi-{version}.tar.gz"
    if not os.path.exists(os.path.join(dist, archive)):
        fail(f"rebuild: {dist} lacks the source archive {archive}")
    repositories, table = check_source(os.path.join(dist, archive), version)
    if not rebuilt:
        targets = released_machines(os.listdir(dist), version, machines, dist, release_version)
        partial = len(targets) < len(machines)
        if partial:
            say(f"a partial release, of {', '.join(targets)}: made again for those alone")
        more = set_up_packages(table, targets, build_arch) if table else []
        sysroots = sysroot_targets(table, targets, build_arch) if table else []
        rebuilt = make(dist, work, archive, version, build_arch, packages, targets, debian, again,
                       partial, more, sysroots)
    else:
        prepare_work(work, ("compared",))
    # The repositories are dated when the release was made: a rebuild's at
    # its own time.
    dated = again[1] if again else epoch
    failed = Comparison(dist, rebuilt, os.path.join(work, "compared"), packages, dated, repositories).run()
    if failed:
        raise Stop(f"rebuild: not the same bytes: {', '.join(failed)} (the rebuild is in"
                   f" {os.path.join(rebuilt, 'dist')})")
    say(f"every artifact of {dist} is made again the same")


def _arguments(job):
    job.add_argument("--dist", required=True, help="the release folder")
    job.add_argument("--work", required=True, help="a scratch folder")
    job.add_argument("--rebuilt", help="the out/ folder of a rebuild made before: compare alone")


def _run(args):
    table = machines.load()
    rebuild(os.path.abspath(args.dist), os.path.abspath(args.work),
            args.rebuilt and os.path.abspath(args.rebuilt),
            table["machines"], table["debian"])


COMMANDS = {"rebuild": (_arguments, _run)}
