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

import ctypes
import glob
import json
import os
import pwd
import shutil
import stat
import subprocess
import tarfile
import tempfile
import zlib

from debian import deb822

from . import Stop, artifacts, fail, machines, write_text
from .comparators import Comparison
from .comparators.build_record import read_record
from .comparators.checksums import check_sums
from .comparators.common import ARTIFACT_BYTES, FILE_NAME, PACKAGE, RECORD_BYTES, say
from .comparators.tree import TREE_FILES

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE = os.path.join(HERE, "rebuild-inside.sh")
HOOK = os.path.join(HERE, "rebuild-hook.sh")
SANDBOX = os.path.join(HERE, "rebuild-sandbox.sh")
CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"
WORK_MARK = ".nimi-rebuild"  # in a WORK folder that a rebuild made

# Where a release published its repositories that names none in its
# machines.json (1.5.0 left it empty for this address).
FORMER_REPOSITORIES = "file:/srv/nimi"
SOURCE_MEMBERS, SOURCE_BYTES = 20000, 1 << 30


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
