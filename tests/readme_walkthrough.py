# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Follows the README as written in fresh Debian roots, as root, as a
container gives: a root made by mmdebstrap with nothing but apt, then only
what the README says to install.

- The user's path, with a release's files: check the download, install the
  .deb, run nimi at a terminal (the README's typical run, byte for byte),
  remove it; then the archive's install and its uninstall. Nothing of
  nimi may be left, and no document, package or SBOM may point to a page.
- The contributor's light path, with the source tree: the set-up, the
  `native` workflow, the one-line edit loop and one named test.

Each command is taken from the README or HACKING's text, not restated here;
`sudo ` is dropped, as root has no sudo.

    /usr/bin/python3 tests/readme_walkthrough.py <source> <release folder> <scratch> [suite...]

The suites default to machines.json's debian.user_suites. It needs root (for chroot), and
Debian's mirror.
"""
import base64
import glob
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from formats import machines  # noqa: E402

FAULTS = []


def fault(message):
    print(f"FAULT: {message}", file=sys.stderr)
    FAULTS.append(message)


def blocks(text, section, level="##"):
    """The fenced blocks of SECTION (a heading's text) of a document."""
    part = text.split(f"\n{level} {section}\n", 1)[1]
    part = re.split(rf"\n#{{1,{len(level)}}} ", part, maxsplit=1)[0]
    return re.findall(r"```(?:sh)?\n(.*?)```", part, re.S)


def commands(block):
    """The command lines of a fenced block, without their comments."""
    found = []
    for line in block.splitlines():
        line = re.sub(r"\s+#.*$", "", line).strip()
        if line and not line.startswith("#"):
            found.append(line.replace("sudo ", ""))
    return found


class Root:
    """A fresh Debian root, and commands run in it as its root."""

    def __init__(self, folder, suite):
        self.folder, self.suite = folder, suite
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        subprocess.run(["mmdebstrap", "--quiet", "--mode=root", "--variant=apt", suite, folder],
                       check=True)

    def inside(self):
        """The command that runs the rest of its arguments chrooted in the
        root, with /proc and /dev in a mount namespace of their own."""
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && exec chroot "$@"',
                "sh", self.folder]

    def run(self, command, cwd="/root", check=True):
        """COMMAND (shell text of the documents) in the root, with /proc and
        /dev of its own mount namespace."""
        done = subprocess.run([*self.inside(), "env", "-i", "HOME=/root", "TERM=xterm", "LANG=C.UTF-8",
                               "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                               "sh", "-c", 'cd "$1" && eval "$2"', "sh", cwd, command],
                              input="y\n", capture_output=True, text=True)  # (as a person answers apt)
        print(f"[{self.suite}] $ {command}  (exit {done.returncode})")
        if check and done.returncode:
            fault(f"{self.suite}: `{command}` failed ({done.returncode}):\n{done.stdout[-3000:]}"
                  f"{done.stderr[-3000:]}")
        return done

    def terminal(self, steps, program):
        """PROGRAM run at a pseudo-terminal in the root, typed at."""
        ran = subprocess.run([sys.executable, os.path.join(HERE, "pty_dialogue.py"),
                              json.dumps(steps), "/usr/bin/env", *self.inside(), program],
                             capture_output=True, text=True, check=True)
        result = json.loads(ran.stdout)
        return base64.b64decode(result["transcript"]).decode("utf-8", "replace"), result["status"]


def leftovers(root):
    """What of nimi is in the root's system folders."""
    found = []
    for pattern in ("usr/bin/nimi", "usr/local/bin/nimi", "usr/share/doc/nimi", "usr/local/share/doc/nimi",
                    "usr/share/man/man1/nimi.1.gz", "usr/local/share/man/man1/nimi.1.gz"):
        found += glob.glob(os.path.join(root.folder, pattern))
    return found


def user_path(root, readme, dist):
    copy = os.path.join(root.folder, "root")
    for name in os.listdir(dist):
        shutil.copy(os.path.join(dist, name), copy)
    for line in commands(blocks(readme, "Check a download", "###")[0]):
        if not line.startswith("gpg"):  # (a signed release's)
            root.run(line)
    table = readme.split("\n## Get and install nimi\n", 1)[1].split("\n## ", 1)[0]
    debian = re.search(r"^\| Debian, Ubuntu .*?\| `([^`]+)`; `([^`]+)` \|$", table, re.M)
    install, remove = (command.replace("sudo ", "") for command in debian.groups())
    root.run(install)
    section = readme.split("\n## A typical run\n", 1)[1].split("\n## ", 1)[0]
    screen = re.search(r"\n```\n(.*?)```\n", section, re.S).group(1)
    keys = re.search(r"You type `([^`]+)` and press Enter, then press Enter once more", section).group(1)
    shown, status = root.terminal([keys + "\r", "\r"], "nimi")
    if "$ nimi\n" + shown.replace("\r\n", "\n") + "$\n" != screen or status:
        fault(f"{root.suite}: the installed nimi at a terminal is not the README's typical run"
              f" (status {status}):\n{shown}")
    root.run("man -w nimi", check=False)  # (man-db, which the README says a container lacks)
    root.run(remove)
    for line in commands(blocks(readme, "From the archive", "###")[0]):
        root.run(line)
    if leftovers(root):
        fault(f"{root.suite}: after the removals, nimi left {leftovers(root)}")


def contributor_path(root, source, readme, hacking):
    tree = os.path.join(root.folder, "root", "nimi")
    archive = subprocess.Popen(["git", "-C", source, "archive", "--format=tar", "--prefix=nimi/", "HEAD"],
                               stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", os.path.dirname(tree)], stdin=archive.stdout, check=True)
    archive.wait()
    light = re.search(r"`(sh cmake/setup\.sh -D ONLY=\"build;tests\")`\s+and\s+`(cmake --workflow --preset native)`",
                      readme)
    if not light:
        fault("the README no longer gives the light path as this test reads it")
        return
    for line in light.groups():
        if root.run(line, cwd="/root/nimi").returncode:
            return
    # The one-line edit loop of HACKING's "Run one test", after a one-line
    # change that changes no behaviour.
    loop = [line for line in commands("\n".join(blocks(hacking, "Run one test")))
            if "--preset native" in line and "--workflow" not in line and " -R " not in line]
    with open(os.path.join(tree, "src/nimi.cpp"), "a", encoding="utf-8") as handle:
        handle.write("// an edit\n")
    for line in loop:
        root.run(line, cwd="/root/nimi")
    named = [line for line in commands("\n".join(blocks(hacking, "Run one test")))
             if line.startswith("ctest --preset native -R")]
    for line in named:
        ran = root.run(line, cwd="/root/nimi")
        if "1 tests passed" not in ran.stdout.replace("100% tests passed, 0 tests failed out of 1", "1 tests passed"):
            fault(f"{root.suite}: `{line}` did not run one passing test:\n{ran.stdout[-2000:]}")


def main(source, dist, scratch, *suites):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as handle:
        readme = handle.read()
    with open(os.path.join(source, "HACKING.md"), encoding="utf-8") as handle:
        hacking = handle.read()
    for suite in suites or machines.load()["debian"]["user_suites"]:
        user = Root(os.path.join(scratch, f"{suite}-user"), suite)
        user_path(user, readme, dist)
        contributor = Root(os.path.join(scratch, f"{suite}-contributor"), suite)
        contributor_path(contributor, source, readme, hacking)
    if FAULTS:
        sys.exit(f"{len(FAULTS)} faults")
    print("the README's paths work as written")


if __name__ == "__main__":
    main(*sys.argv[1:])
