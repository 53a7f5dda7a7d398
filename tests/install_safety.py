# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The installs tried as an attacker, or an unlucky user, would: the
archive's install and uninstall scripts, and `cmake --install` with the
uninstall target, each run as a user runs it, into scratch prefixes.

- Any prefix a file system allows installs and uninstalls completely, and
  nothing in its name is ever run.
- A file the install did not make is never replaced (one of the user's, one
  a package owns, one behind a symbolic link of a folder), and the removal
  removes only what the install made and still matches its record: a
  changed file is kept and named, and a record with a foreign line removes
  nothing.
- On a full disk (a small tmpfs in a private mount namespace) the install
  fails, and the prefix stays as it was: no cut file, no temporary one.
- Links planted by one who may write bin/ at the names an install once
  wrote to first (bin/nimi.nimi-new and the like) are never written
  through: the installs write into folders of their own that mktemp
  makes. Two archive installs at once into one new prefix leave a record
  whose removal removes all of it; the archive's install refuses a prefix
  whose folders others may write unless they are the user's own.

    /usr/bin/python3 tests/install_safety.py <scratch> --archive <unpacked archive folder>
    /usr/bin/python3 tests/install_safety.py <scratch> --build <build> --source <source tree>
        [--cases plain|namespace]

--cases takes those of a private mount namespace alone (the full disk, the
page dpkg owns), or the others; where no such namespace can be made (in a
chroot, whose / is no mount point), those exit with status 77, skipped,
and without --cases they are said not to run.

With --build, the archive's folder is made from the build's install rules
and the source's scripts, as the release makes it, and the cmake cases run
too. Payloads only ever touch the scratch folder.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys

FAULTS = []


def fault(message):
    FAULTS.append(message)
    print(f"FAIL: {message}", flush=True)


def listing(top):
    """Every path under TOP with its type, mode and content, to compare."""
    seen = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if os.path.islink(path):
                what = "link " + os.readlink(path)
            elif os.path.isdir(path):
                what = "folder"
            else:
                with open(path, "rb") as handle:
                    what = hashlib.sha256(handle.read()).hexdigest()
            seen[os.path.relpath(path, top)] = (oct(info.st_mode), what)
    return seen


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


class Archive:
    """The archive's install and its uninstall, as the README gives them."""

    def __init__(self, folder):
        self.folder = folder

    def install(self, prefix):
        return run([os.path.join(self.folder, "install"), prefix], cwd=os.path.dirname(self.folder))

    def uninstall(self, prefix):
        return run([os.path.join(prefix, "share/doc/nimi/uninstall")])

    def record(self, prefix):
        return os.path.join(prefix, "share/doc/nimi/installed.txt")


class CMake:
    """cmake --install, and the build's uninstall target."""

    def __init__(self, build):
        self.build = build

    def install(self, prefix):
        return run(["cmake", "--install", self.build, "--prefix", prefix])

    def uninstall(self, prefix):
        return run(["cmake", "--build", self.build, "--target", "uninstall"])

    def record(self, prefix):
        return os.path.join(self.build, "nimi-installed.txt")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


# Prefixes that a shell would take for code or split, each made under a
# scratch folder; the marker is what the payload would create if run.
def prefixes(scratch):
    marker = os.path.join(scratch, "RAN")
    return marker, [
        "Bob's tools",
        f"x'$(touch {marker})'",
        f"x\"$(touch {marker})\"`touch {marker}`",
        "back\\slash $HOME ${PWD}",
        "new\nline",
        "ends in a newline\n",
        "-dash",
        "glob[1]*?",
        " spaces  around ",
    ]


def check_prefixes(way, name, scratch):
    """Install and uninstall into each hard prefix, already there and not:
    the program arrives whole, the prefix is left as it was, nothing ran.
    CMake itself takes a backslash for a folder separator and drops the
    trailing blanks of --prefix: its install refuses the one, and cannot
    see the other."""
    marker, hard = prefixes(scratch)
    if isinstance(way, CMake):
        hard = [piece for piece in hard if "\\" not in piece and piece == piece.rstrip()]
        backslash = os.path.join(scratch, "back\\slash")
        said = way.install(backslash)
        if not said.returncode or os.path.exists(scratch + "/back") or "backslash" not in said.stderr:
            fault(f"{name}: a prefix with a backslash is not refused:\n{said.stderr}")
    for fresh in (False, True):
        for i, piece in enumerate(hard):
            top = os.path.join(scratch, f"{name}-prefix-{fresh}-{i}")
            os.makedirs(top)
            prefix = os.path.join(top, piece, ".local") if fresh else os.path.join(top, piece)
            if not fresh:
                os.makedirs(os.path.join(prefix, "share/man"))
            before = listing(top)
            said = way.install(prefix)
            label = f"{name}: prefix {piece!r}{' (not there yet)' if fresh else ''}"
            if said.returncode:
                fault(f"{label}: the install fails:\n{said.stderr}")
                continue
            nimi = os.path.join(prefix, "bin/nimi")
            ran = run([nimi], input="Matti\n\n\n")
            if ran.returncode or "Matti" not in ran.stdout:
                fault(f"{label}: the installed nimi does not run: {ran.returncode}")
            said = way.uninstall(prefix)
            if said.returncode or listing(top) != before:
                fault(f"{label}: the removal fails or leaves the prefix changed:\n{said.stderr}"
                      f"\n{sorted(set(listing(top)) ^ set(before))}")
            if os.path.exists(marker):
                fault(f"{label}: a command in the prefix ran")
                os.remove(marker)
            shutil.rmtree(top)


def refused(way, label, top, prefix, protected):
    """The install must fail and leave TOP as it was, PROTECTED above all."""
    before = listing(top)
    said = way.install(prefix)
    if not said.returncode:
        fault(f"{label}: the install succeeds over {protected}")
        way.uninstall(prefix)
    elif listing(top) != before:
        fault(f"{label}: the failed install changed {sorted(set(listing(top)) ^ set(before))}")
    elif protected not in said.stderr:
        fault(f"{label}: the install does not name {protected}:\n{said.stderr}")


def check_foreign(way, name, scratch):
    """A file or folder the install did not make stops it."""
    top = os.path.join(scratch, f"{name}-foreign")
    prefix = os.path.join(top, "prefix")
    # A program of the user's, or a package's, where bin/nimi would go.
    write(os.path.join(prefix, "bin/nimi"), b"#!/bin/sh\necho mine\n")
    refused(way, f"{name}: a foreign bin/nimi", top, prefix, os.path.join(prefix, "bin/nimi"))
    shutil.rmtree(prefix)
    # share/man/man1 a link to another folder, whose page must not change.
    write(os.path.join(top, "other/nimi.1.gz"), b"another program's page")
    os.makedirs(os.path.join(prefix, "share/man"), exist_ok=True)
    os.symlink(os.path.join(top, "other"), os.path.join(prefix, "share/man/man1"))
    refused(way, f"{name}: share/man/man1 a symbolic link", top, prefix,
            os.path.join(prefix, "share/man/man1"))
    shutil.rmtree(top)


def check_planted_names(way, name, scratch):
    """One who may write bin/ (the group of a setgid bin/ of group staff, as
    the release's install test has it) plants, at each name an install
    once wrote to before its file's final one, a link to a file of theirs:
    the install writes through none of them, and bin/nimi is its own file."""
    top = os.path.join(scratch, f"{name}-planted")
    prefix = os.path.join(top, "prefix")
    target = os.path.join(top, "target")
    write(target, b"the attacker's file\n")
    for folder in ("bin", "share/man/man1", "share/doc/nimi"):
        os.makedirs(os.path.join(prefix, folder), exist_ok=True)
    os.chmod(os.path.join(prefix, "bin"), 0o2777)
    planted = ["bin/nimi.nimi-new", "share/man/man1/nimi.1.gz.nimi-new", "share/doc/nimi/installed.txt.nimi-new",
               "share/doc/nimi/README.md.nimi-new"]
    for name_ in planted:
        os.symlink(target, os.path.join(prefix, name_))
    said = way.install(prefix)
    with open(target, "rb") as handle:
        kept = handle.read() == b"the attacker's file\n"
    binary = os.path.join(prefix, "bin/nimi")
    if said.returncode or not kept or os.path.islink(binary) or not os.path.isfile(binary):
        fault(f"{name}: with links planted at the names an install once wrote first, the install"
              f" {'fails' if said.returncode else 'succeeds'}, the attacker's file is"
              f" {'kept' if kept else 'overwritten'}, bin/nimi is"
              f" {'a link' if os.path.islink(binary) else 'a file' if os.path.isfile(binary) else 'missing'}"
              f":\n{said.stdout}{said.stderr}")
    leftovers = [entry for folder in ("bin", "share/man/man1", "share/doc/nimi")
                 for entry in os.listdir(os.path.join(prefix, folder)) if entry.startswith(".nimi-install")]
    if leftovers:
        fault(f"{name}: the install leaves its staging folders behind: {leftovers}")
    shutil.rmtree(top)


def check_others_may_write(way, name, scratch):
    """A prefix whose bin/ others may write, and which is not the user's
    own, is refused (as root: the folder is given to nobody)."""
    if os.geteuid() != 0:
        return
    top = os.path.join(scratch, f"{name}-others")
    prefix = os.path.join(top, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    os.chown(os.path.join(prefix, "bin"), 65534, 65534)
    os.chmod(os.path.join(prefix, "bin"), 0o777)
    refused(way, f"{name}: a bin/ that nobody owns and all may write", top, prefix,
            f"{os.path.join(prefix, 'bin')} may be written by others")
    shutil.rmtree(top)


def check_concurrent(way, name, scratch):
    """Two installs into one new prefix at once, eight times: one at least
    succeeds, and the removal it wrote leaves nothing of the prefix, whichever
    of the two made its folders."""
    top = os.path.join(scratch, f"{name}-concurrent")
    for attempt in range(8):
        prefix = os.path.join(top, str(attempt), "new", "prefix")
        os.makedirs(os.path.dirname(os.path.dirname(prefix)))
        both = [subprocess.Popen([os.path.join(way.folder, "install"), prefix], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for _ in range(2)]
        codes = [one.wait() for one in both]
        if 0 not in codes:
            fault(f"{name}: of two installs at once into a new prefix, none succeeds")
            continue
        said = way.uninstall(prefix)
        left = os.listdir(os.path.dirname(os.path.dirname(prefix)))
        if said.returncode or left:
            fault(f"{name}: after two installs at once, the removal leaves {left}:\n{said.stdout}{said.stderr}")
            break
    shutil.rmtree(top)


def check_removal_keeps(way, name, scratch):
    """The removal keeps (and names) a file changed since the install, and
    files the user added; a record naming what the install never wrote
    removes nothing."""
    top = os.path.join(scratch, f"{name}-keeps")
    prefix = os.path.join(top, "nimi[1]")  # no pattern, though it looks like one
    os.makedirs(prefix)
    if way.install(prefix).returncode:
        fault(f"{name}: the install into {prefix} fails")
        return
    notices = os.path.join(prefix, "share/doc/nimi/NOTICES")
    with open(notices, "a", encoding="utf-8") as handle:
        handle.write("a note of the user's\n")
    write(os.path.join(prefix, "bin/mytool"), b"the user's tool\n")
    write(os.path.join(prefix, "share/doc/nimi/notes.txt"), b"the user's notes\n")
    said = way.uninstall(prefix)
    left = set(listing(top))
    wanted = {"nimi[1]"} | {os.path.join("nimi[1]", path) for path in (
        "bin", "bin/mytool", "share", "share/doc", "share/doc/nimi", "share/doc/nimi/NOTICES",
        "share/doc/nimi/notes.txt")}
    if said.returncode or left != wanted or notices not in said.stdout + said.stderr:
        fault(f"{name}: the removal after a change to NOTICES leaves {sorted(left)}, status"
              f" {said.returncode}, saying:\n{said.stdout}{said.stderr}")
    shutil.rmtree(top)

    # A line that names a file the install never wrote.
    os.makedirs(prefix)
    victim = os.path.join(top, "victim")
    write(victim, b"not nimi's\n")
    if way.install(prefix).returncode:
        fault(f"{name}: the install into {prefix} fails")
        return
    record = way.record(prefix)
    with open(record, encoding="utf-8") as handle:
        text = handle.read()
    with open(victim, "rb") as handle:
        sum_ = hashlib.sha256(handle.read()).hexdigest()
    if isinstance(way, CMake):
        document = json.loads(text)
        document["files"].append({"path": victim, "sha256": sum_})
        forged = json.dumps(document)
    else:
        forged = f"file {sum_} share/doc/nimi/../../../../victim\n" + text
    with open(record, "w", encoding="utf-8") as handle:
        handle.write(forged)
    before = listing(top)
    said = way.uninstall(prefix)
    if not said.returncode or listing(top) != before:
        fault(f"{name}: a record naming {victim} removes something, or does not stop:"
              f" {said.returncode}\n{said.stdout}{said.stderr}")
    with open(record, "w", encoding="utf-8") as handle:
        handle.write(text)
    if way.uninstall(prefix).returncode or os.path.exists(os.path.join(prefix, "bin")):
        fault(f"{name}: the removal with its own record fails")
    shutil.rmtree(top)


def check_again(way, name, scratch):
    """An install over its own install (an upgrade) replaces it, and one
    removal removes all."""
    top = os.path.join(scratch, f"{name}-again")
    prefix = os.path.join(top, "prefix")
    os.makedirs(prefix)
    for _ in range(2):
        said = way.install(prefix)
        if said.returncode:
            fault(f"{name}: an install over its own install fails:\n{said.stderr}")
            return
    said = way.uninstall(prefix)
    if said.returncode or listing(top) != {"prefix": listing(top).get("prefix")}:
        fault(f"{name}: the removal after two installs leaves {sorted(listing(top))}")
    shutil.rmtree(top)


# A private mount namespace (as root, or as root of a user namespace of its
# own): no mount made in it is seen outside.
UNSHARE = ["unshare", "--mount", "--propagation", "private"]
if os.geteuid() != 0:
    UNSHARE[1:1] = ["--map-root-user"]


def in_namespace(scratch, job, *args):
    """Runs this script's JOB in a private mount namespace."""
    said = run([*UNSHARE, sys.executable, os.path.abspath(__file__), scratch, "--job", job, *args])
    print(said.stdout, end="")
    if said.returncode:
        fault(f"{job} in a private mount namespace: status {said.returncode}\n{said.stderr}")


def mount_tmpfs(folder, size):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder], check=True)


def fill(folder, leave):
    """Fills the file system of FOLDER until about LEAVE bytes are free."""
    stat = os.statvfs(folder)
    free = stat.f_bavail * stat.f_frsize
    with open(os.path.join(folder, "filler"), "wb") as handle:
        try:
            handle.write(b"\0" * max(0, free - leave))
        except OSError:
            pass


def job_full_disk(scratch, way, name, nimi):
    """On a full disk a first install leaves nothing, and an install over
    an earlier one leaves that whole (NIMI: the program it installs)."""
    disk = os.path.join(scratch, f"{name}-disk")
    size = os.path.getsize(nimi)
    mount_tmpfs(disk, 4 * size + 1024 * 1024)
    prefix = os.path.join(disk, "prefix")
    os.makedirs(prefix)
    for leave in (8192, size // 2, size + 4096):
        fill(disk, leave)
        before = listing(disk)
        said = way.install(prefix)
        if not said.returncode or listing(disk) != before:
            fault(f"{name}: an install onto a disk with {leave} bytes free gives status"
                  f" {said.returncode} and leaves {sorted(set(listing(disk)) ^ set(before))}")
        os.remove(os.path.join(disk, "filler"))
        if way.install(prefix).returncode:
            fault(f"{name}: the install onto the emptied disk fails")
            return


def job_dpkg_owns(scratch, way, name):
    """A path that dpkg lists as a package's, though not there now."""
    info = os.path.join(scratch, f"{name}-dpkg-info")
    prefix = os.path.join(scratch, f"{name}-dpkg-prefix")
    os.makedirs(prefix)
    page = os.path.join(prefix, "share/man/man1/nimi.1.gz")
    write(os.path.join(info, "nimi.list"), f"/.\n{prefix}\n{page}\n".encode())
    subprocess.run(["mount", "--bind", info, "/var/lib/dpkg/info"], check=True)
    refused(way, f"{name}: a page dpkg owns", prefix, prefix, page)


def make_archive(build, source, scratch):
    """The archive's folder as the release makes it, from the build's
    install rules (staged with DESTDIR, so noting no install)."""
    folder = os.path.join(scratch, "archive", "nimi-linux")
    subprocess.run(["cmake", "--install", build, "--prefix", "/"], check=True,
                   capture_output=True, env={**os.environ, "DESTDIR": folder})
    docs = os.path.join(folder, "share/doc/nimi")
    for name in ("README.md", "LICENSE", "NEWS.md"):
        shutil.copy(os.path.join(source, name), docs)
    shutil.copy(os.path.join(source, "packaging/install.sh"), os.path.join(folder, "install"))
    if os.path.exists(os.path.join(source, "packaging/uninstall.sh")):
        shutil.copy(os.path.join(source, "packaging/uninstall.sh"), os.path.join(docs, "uninstall"))
    os.chmod(os.path.join(folder, "install"), 0o755)
    return folder


# Where bin/ is not on PATH the install says how to put it there, and names
# ~/.profile only where it has the line that does so at login: Debian's
# skeleton has it, root's ~/.profile (or none at all) has not.
PROFILES = [
    ("no ~/.profile", None, False),
    ("root's ~/.profile", b"if [ \"$BASH\" ]; then\n  . ~/.bashrc\nfi\nmesg n 2> /dev/null || true\n", False),
    ("Debian's skeleton ~/.profile", b'if [ -d "$HOME/.local/bin" ] ; then\n    PATH="$HOME/.local/bin:$PATH"\nfi\n',
     True),
]


def check_path_hint(way, name, scratch):
    for label, profile, named in PROFILES:
        home = os.path.join(scratch, "home")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        if profile is not None:
            write(os.path.join(home, ".profile"), profile)
        prefix = os.path.join(home, ".local")
        done = run([os.path.join(way.folder, "install"), prefix],
                   env={**os.environ, "HOME": home, "PATH": "/usr/bin:/bin"})
        if done.returncode or "is not on PATH: export PATH=" not in done.stdout:
            fault(f"{name}: with {label}, the install does not say how to put bin/ on PATH: {done.stdout}")
        elif ("~/.profile" in done.stdout) != named:
            fault(f"{name}: with {label}, the install {'does not name' if named else 'names'}"
                  f" ~/.profile: {done.stdout}")
        shutil.rmtree(home)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scratch")
    parser.add_argument("--archive")
    parser.add_argument("--build")
    parser.add_argument("--source")
    parser.add_argument("--job")
    parser.add_argument("--cases", choices=("all", "plain", "namespace"), default="all")
    args = parser.parse_args()
    scratch = os.path.abspath(args.scratch)
    if args.job:  # inside the namespace
        archive = Archive(args.archive)
        if args.job == "full-disk":
            job_full_disk(scratch, archive, "archive", os.path.join(args.archive, "bin/nimi"))
        elif args.job == "full-disk-cmake":
            job_full_disk(scratch, CMake(args.build), "cmake", os.path.join(args.archive, "bin/nimi"))
        elif args.job == "dpkg":
            job_dpkg_owns(scratch, archive, "archive")
        elif args.job == "dpkg-cmake":
            job_dpkg_owns(scratch, CMake(args.build), "cmake")
        sys.exit(1 if FAULTS else 0)

    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    folder = os.path.abspath(args.archive) if args.archive else make_archive(
        args.build, args.source, scratch)
    ways = [("archive", Archive(folder), ["--archive", folder])]
    if args.build:
        ways.append(("cmake", CMake(os.path.abspath(args.build)),
                     ["--archive", folder, "--build", os.path.abspath(args.build)]))
    namespace = args.cases != "plain"
    if namespace:
        probe = run([*UNSHARE, "true"])
        if probe.returncode and args.cases == "namespace":
            print(f"skipped: no private mount namespace can be made here: {probe.stderr.strip()}")
            sys.exit(77)
        if probe.returncode:
            print("not run: the cases of a private mount namespace (a full disk, a path dpkg"
                  f" owns), which cannot be made here: {probe.stderr.strip()}")
            namespace = False
    for name, way, passed in ways:
        if args.cases != "namespace":
            checks = [check_prefixes, check_foreign, check_removal_keeps, check_again]
            checks += [check_planted_names, check_others_may_write]
            if name == "archive":
                checks += [check_path_hint, check_concurrent]
            for check in checks:
                try:
                    check(way, name, scratch)
                except (OSError, ValueError) as error:  # what a faulty install left, took or wrote
                    fault(f"{name}: {check.__name__}: {error}")
        if namespace:
            suffix = "" if name == "archive" else "-cmake"
            in_namespace(scratch, "full-disk" + suffix, *passed)
            in_namespace(scratch, "dpkg" + suffix, *passed)
    if FAULTS:
        sys.exit(f"{len(FAULTS)} faults")
    print("the installs replace, write through and remove nothing they did not make,"
          " and a full disk leaves the prefix as it was")
    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
