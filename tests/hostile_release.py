# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The rebuild against hostile releases, run as the README gives it, from
this tree (the one the user trusts), with a stand-in for mmdebstrap that
makes no root: it runs each hook given as shell text as mmdebstrap would
(sh -c), notes each hook given as a file, and the user namespace it runs
in, then fails.

- The README's commands never run code of the release being checked: a
  release whose own rebuild.cmake prints the verdict of success gets
  no success.
- A value of the build record or SHA256SUMS that is not of its form (a
  shell payload among them) stops the rebuild with a message naming the
  field, before any command; nothing of the release reaches a shell.
- Run as root, the root's work runs as unprivileged ids.
- WORK is taken only where it is new, empty or a rebuild's, and may hold a
  space; DIST holding ';' is one folder, not more arguments.
- What the root's build leaves is read as data: a dist that is a link (to
  the release folder, so that each file would be compared with itself)
  stops the rebuild.
- The release's build cannot leave the root: its sandbox refuses a chroot,
  leaves no process's root and no folder above to climb to, and has no
  network (tests/escape.cpp tries each).

    /usr/bin/python3 tests/hostile_release.py <source tree> <scratch folder> <escape probe>

Payloads only create marker files in the scratch folder.
"""

import hashlib
import io
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile

FAULTS = []
VERSION = "1.4.0"
FAKE = """#!/bin/sh
# A stand-in for mmdebstrap that makes no root.
log=$NIMI_FAKE_LOG
cat /proc/self/uid_map >"$log/uid_map"
for arg; do
    case $arg in
    --*-hook=*)
        hook=${arg#*=}
        case $hook in
        "copy-in "* | "copy-out "*) printf 'special %s\\n' "$hook" >>"$log/hooks" ;;
        *)
            if [ -x "$hook" ]; then
                printf 'file %s\\n' "$hook" >>"$log/hooks"
                # As a hostile release's build would leave the root: its
                # customize hook run on a root whose chroot is a stand-in
                # too, which makes build/.../dist a link to NIMI_FAKE_DIST.
                case $hook in
                *customize-hook)
                    if [ -n "${NIMI_FAKE_DIST-}" ]; then
                        mkdir -p "$log/root/nimi-rebuild"
                        "$hook" "$log/root" || true
                    fi
                    ;;
                esac
            else
                printf 'shell %s\\n' "$hook" >>"$log/hooks"
                sh -c "$hook" exec "$log/root" || true
            fi
            ;;
        esac
        ;;
    esac
done
echo "mmdebstrap (a stand-in): no root made" >&2
[ -n "${NIMI_FAKE_DIST-}" ] && exit 0
exit 1
"""
# Stand-ins for chroot and bubblewrap, run by the customize hook where
# NIMI_FAKE_DIST is set: the chroot's step, which runs no code of the
# release, leaves its two lists; the sandbox's, the release's own build,
# leaves what a hostile one would in the one folder it shares, its dist a
# link to NIMI_FAKE_DIST (the release folder: then every file would be
# compared with itself).
FAKE_CHROOT = """#!/bin/sh
root=$1
: >"$root/nimi-rebuild/unserved.txt"
printf 'cmake 3.25.1-1\\ngnupg 2.2.40-1.1\\n' >"$root/nimi-rebuild/installed.txt"
"""
FAKE_BWRAP = """#!/bin/sh
while [ $# -gt 0 ]; do
    [ "$1" = --bind ] && [ "$3" = /nimi-made ] && ln -s "$NIMI_FAKE_DIST" "$2/dist"
    shift
done
"""
SUCCESS = "is made again the same"


def fault(message):
    FAULTS.append(message)
    print(f"FAIL: {message}", flush=True)


def hostile_archive(path, marker):
    """A source archive whose own rebuild and set-up print success and
    leave a marker."""
    script = (f'file(WRITE "{marker}" "the release\'s own code ran")\n'
              f'message(STATUS "rebuild: every artifact of ${{DIST}} {SUCCESS}")\n')
    with tarfile.open(path, "w:gz") as archive:
        for name in ("release/rebuild.cmake", "cmake/rebuild.cmake", "cmake/setup.cmake"):
            data = script.encode()
            info = tarfile.TarInfo(f"nimi-{VERSION}/{name}")
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))


def record(archive_sum, **changes):
    fields = {
        "Format": "1.0",
        "Source": "nimi",
        "Version": VERSION,
        "Checksums-Sha256": f"\n {archive_sum} 100 nimi-{VERSION}.tar.gz",
        "Build-Architecture": "amd64",
        "Installed-Build-Depends": "\n cmake (= 3.25.1-1),\n gnupg (= 2.2.40-1.1)",
        "Sysroot-Packages": "\n libc6 s390x 2.36-9+deb12u14 " + "c" * 64,
    }
    fields.update(changes)
    return "".join(f"{name}: {value}\n" for name, value in fields.items())


def release(folder, marker, **changes):
    """A release folder of a hostile archive and a build record."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    version = changes.get("Version", VERSION)
    archive = os.path.join(folder, f"nimi-{version}.tar.gz")
    hostile_archive(archive, marker)
    with open(archive, "rb") as handle:
        archive_sum = hashlib.sha256(handle.read()).hexdigest()
    sums = changes.pop("sums", f"{archive_sum}  nimi-{version}.tar.gz\n")
    with open(os.path.join(folder, f"nimi-{version}.buildinfo"), "w", encoding="utf-8") as handle:
        handle.write(record(archive_sum, **changes))
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as handle:
        handle.write(sums)
    return folder


def readme_commands(source):
    """The commands of the README's "Rebuild it yourself", one a line."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as handle:
        text = handle.read()
    section = text.split("### Rebuild it yourself", 1)[1].split("\n#", 1)[0]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    return [line for line in block.splitlines() if line.strip()]


class Run:
    """Runs commands with the stand-in first on PATH, in SCRATCH."""

    def __init__(self, scratch):
        self.scratch = scratch
        # Where the root's unprivileged ids can reach it.
        self.bin = tempfile.mkdtemp(prefix="nimi-fake.")
        self.log = os.path.join(self.bin, "log")
        os.makedirs(self.log)
        for folder in (self.bin, self.log):
            os.chmod(folder, 0o777)
        for name, text in (("mmdebstrap", FAKE), ("chroot", FAKE_CHROOT), ("bwrap", FAKE_BWRAP)):
            fake = os.path.join(self.bin, name)
            with open(fake, "w", encoding="utf-8") as handle:
                handle.write(text)
            os.chmod(fake, 0o755)

    def __call__(self, command, cwd, **env):
        for name in os.listdir(self.log):
            path = os.path.join(self.log, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        os.makedirs(os.path.join(self.log, "root"))
        os.chmod(os.path.join(self.log, "root"), 0o777)
        env = {**os.environ, "PATH": f"{self.bin}:{os.environ['PATH']}", "NIMI_FAKE_LOG": self.log, **env}
        return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)

    def noted(self, name):
        path = os.path.join(self.log, name)
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as handle:
            return handle.read()

    def close(self):
        shutil.rmtree(self.bin)


def check_readme(source, scratch, run):
    """The README's commands, as written, against a release whose own
    rebuild prints success: no success, and its code never runs."""
    marker = os.path.join(scratch, "RELEASE-CODE-RAN")
    folder = release(os.path.join(scratch, "readme", "release"), marker)
    trusted = shlex.quote(source) + "/"
    for line in readme_commands(source):
        line = re.sub(r"^sudo ", "", line)
        line = line.replace("trusted/", trusted).replace("<release folder>", shlex.quote(folder))
        said = run(["sh", "-c", line], cwd=folder)
        if "-D DIST=" in line and (said.returncode == 0 or SUCCESS in said.stdout + said.stderr):
            fault(f"the README's rebuild says success of a hostile release: {line}\n{said.stdout}")
    if os.path.exists(marker):
        fault("the README's rebuild runs code from the release being checked")


def rebuild(source, dist, work, run, cwd, **env):
    command = ["cmake", "-D", f"DIST={dist}", "-D", f"WORK={work}",
               "-P", os.path.join(source, "release/rebuild.cmake")]
    return run(command, cwd=cwd, **env)


# Malformed values, each with the field its message must name; the shell
# payloads would leave PWNED in the folder the rebuild runs in.
PAYLOAD = "1;id>PWNED;exit${IFS}0;"
MALFORMED = [
    ("Version", dict(Version=PAYLOAD)),
    ("Source", dict(Source="nimi;id>PWNED")),
    ("Installed-Build-Depends", dict(**{"Installed-Build-Depends": "\n cmake;id>PWNED (= 1)"})),
    ("Installed-Build-Depends", dict(**{"Installed-Build-Depends": f"\n cmake (= {PAYLOAD})"})),
    ("Installed-Build-Depends", dict(**{"Installed-Build-Depends": "\n cmake:$(id>PWNED) (= 1)"})),
    ("Sysroot-Packages", dict(**{"Sysroot-Packages": f"\n libc6 s390x {PAYLOAD} " + "c" * 64})),
    ("Checksums-Sha256", dict(**{"Checksums-Sha256": "\n " + "a" * 64 + " 1 ../../PWNED"})),
    ("Checksums-Md5", dict(**{"Checksums-Md5": "\n " + "a" * 32 + " 1 $(id>PWNED)"})),
    ("Build-Architecture", dict(**{"Build-Architecture": "amd64;id>PWNED"})),
    ("SHA256SUMS", dict(sums="a" * 64 + "  $(id>PWNED)\n")),
]


def check_malformed(source, scratch, run):
    for field, changes in MALFORMED:
        cwd = os.path.join(scratch, "malformed")
        shutil.rmtree(cwd, ignore_errors=True)
        os.makedirs(cwd)
        os.chmod(cwd, 0o777)  # the payload may write here, as root of the namespace too
        folder = release(os.path.join(cwd, "release"), os.path.join(cwd, "RELEASE-CODE-RAN"),
                         **changes)
        said = rebuild(source, folder, os.path.join(cwd, "work"), run, cwd)
        told = said.stdout + said.stderr
        if said.returncode == 0 or field not in told or run.noted("hooks"):
            fault(f"a malformed {field} does not stop the rebuild before any command, naming"
                  f" the field: {changes}\n{told[-1500:]}")
        if os.path.exists(os.path.join(cwd, "PWNED")):
            fault(f"a malformed {field} ran a shell payload: {changes}")


def check_split_arguments(source, scratch, run):
    """A DIST holding ';' is one folder, not more arguments: given as
    "<release>;--rebuilt;<a copy>", the rebuild must not compare the release
    with a copy of itself alone, and say it is the same."""
    cwd = os.path.join(scratch, "split")
    folder = release(os.path.join(cwd, "release"), os.path.join(cwd, "RELEASE-CODE-RAN"))
    copy = os.path.join(cwd, "copy")
    shutil.copytree(folder, os.path.join(copy, "dist"))
    for name in ("installed.txt", "unserved.txt"):
        with open(os.path.join(copy, name), "w", encoding="utf-8") as handle:
            handle.write("cmake 3.25.1-1\ngnupg 2.2.40-1.1\n" if name == "installed.txt" else "")
    said = rebuild(source, f"{folder};--rebuilt;{copy}", os.path.join(cwd, "work"), run, cwd)
    if said.returncode == 0 or "every artifact of" in said.stdout + said.stderr:
        fault(f"a DIST with ';' in it is taken as more arguments:\n{(said.stdout + said.stderr)[-1500:]}")


def check_linked_output(source, scratch, run):
    """The release's build, in the root, makes build/dist a link to the
    release folder: the rebuild reads what the root made as data, refuses
    the link, and never says the release is made again the same."""
    cwd = os.path.join(scratch, "linked")
    folder = release(os.path.join(cwd, "release"), os.path.join(cwd, "RELEASE-CODE-RAN"))
    os.chmod(cwd, 0o755)
    said = rebuild(source, folder, os.path.join(cwd, "work"), run, cwd, NIMI_FAKE_DIST=folder)
    told = said.stdout + said.stderr
    if said.returncode == 0 or SUCCESS in told.replace("is not made again", "") \
            or "never through a link" not in " ".join(told.split()):
        fault(f"a root whose dist is a link to the release is read through:\n{told[-1500:]}")


# What the escape probe says where it finds no way out of the root.
SHUT_IN = """as it is: read no, wrote no
chroot: read no, wrote no
new user namespace, then chroot: read no, wrote no
/proc/<pid>/root: read no, wrote no
network: no host reached
"""


def check_escape(source, scratch, probe):
    """The release's build, in the root, tries each way out of it (the
    chroot climb among them), then to read a file outside, make one and
    reach a port of the host: in the sandbox the rebuild runs it in, each
    fails. The same probe in a plain chroot, as the release's build ran
    before, gets out, so the probe is one that would see an escape. Both run
    as the root of a user namespace of their own, as mmdebstrap's hooks do;
    the root, the file and the folder outside lie in SCRATCH."""
    top = os.path.join(scratch, "escape")
    root, made, outside = (os.path.join(top, name) for name in ("root", "made", "outside"))
    for folder in (root, made, outside):
        os.makedirs(folder)
    shutil.copy(probe, os.path.join(root, "escape"))
    secret = os.path.join(outside, "secret")
    with open(secret, "w", encoding="utf-8") as handle:
        handle.write("outside the root\n")
    host = socket.socket()
    host.bind(("127.0.0.1", 0))
    host.listen()
    port = str(host.getsockname()[1])
    namespace = ["unshare", "--user", "--map-root-user", "--mount", "--pid", "--fork",
                 "--propagation", "private"]
    probe_args = ["/escape", secret, outside, port]
    try:
        said = subprocess.run([*namespace, os.path.join(source, "formats/rebuild-sandbox.sh"),
                               root, made, *probe_args], capture_output=True, text=True)
        if said.stdout != SHUT_IN or said.returncode != 0:
            fault(f"the release's build gets out of the rebuild's sandbox:\n{said.stdout}{said.stderr}")
        left = sorted(name for name in os.listdir(outside) if name != "secret")
        if left:
            fault(f"the release's build made files outside the rebuild's sandbox: {left}")
        plain = subprocess.run([*namespace, "chroot", root, *probe_args], capture_output=True, text=True)
        if "chroot: read yes, wrote yes" not in plain.stdout or "reached the host" not in plain.stdout:
            fault(f"the escape probe does not get out of a plain chroot, so it would see no"
                  f" escape:\n{plain.stdout}{plain.stderr}")
    finally:
        host.close()


def check_work_and_namespace(source, scratch, run):
    """A WORK of the user's is refused and kept; a new one with a space in
    its name is taken, the hooks are files, and as root the stand-in runs
    as unprivileged ids."""
    folder = release(os.path.join(scratch, "work", "release"), os.path.join(scratch, "RAN"))
    work = os.path.join(scratch, "work", "the user's folder")
    os.makedirs(work)
    with open(os.path.join(work, "notes.txt"), "w", encoding="utf-8") as handle:
        handle.write("the user's\n")
    said = rebuild(source, folder, work, run, scratch)
    if said.returncode == 0 or os.listdir(work) != ["notes.txt"] or "WORK" not in said.stderr:
        fault(f"a WORK of the user's is not refused and kept as it was: {os.listdir(work)}"
              f"\n{said.stdout}{said.stderr}")
    work = os.path.join(scratch, "work", "a new folder with a space")
    said = rebuild(source, folder, work, run, scratch)
    hooks = run.noted("hooks").splitlines()
    if (said.returncode == 0 or not hooks or any(not hook.startswith("file ") for hook in hooks)
            or "no root made" not in said.stdout + said.stderr):
        fault(f"with WORK {work!r}, the rebuild gives mmdebstrap hooks that are not files:"
              f" {hooks}\n{said.stdout}{said.stderr}")
    if os.geteuid() == 0:
        mapping = run.noted("uid_map").split()
        if len(mapping) != 3 or mapping[0] != "0" or int(mapping[1]) < 65536:
            fault(f"run as root, the root's work runs with the ids {mapping} of this machine,"
                  " not as unprivileged ones")


def main():
    source, scratch, probe = (os.path.abspath(path) for path in sys.argv[1:4])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    os.chmod(scratch, 0o755)
    run = Run(scratch)
    try:
        check_readme(source, scratch, run)
        check_malformed(source, scratch, run)
        check_split_arguments(source, scratch, run)
        check_linked_output(source, scratch, run)
        check_escape(source, scratch, probe)
        check_work_and_namespace(source, scratch, run)
    finally:
        run.close()
    if FAULTS:
        sys.exit(f"{len(FAULTS)} faults")
    print("the rebuild runs no code of a hostile release, stops at each malformed value naming"
          " it, keeps a WORK of the user's, gives the root's work no root rights, and gives"
          " the release's build no way out of its root")
    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
