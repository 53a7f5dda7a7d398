# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The signed release's RPM repository as users meet it, with nimi.repo as
the release gives it and no other repository, by dnf (--installroot) and
zypper (--root) into empty roots, each taking the release key from the
file a user checked (nimi.repo's gpgkey; zypper from the root's rpm
database, into which it is imported first), never from the tree: nimi
installs and runs the dialogue as NATIVE does; the repository of a rebuild of it (HIGHER, a release made
with REBUILD=1 and the same key: Release 2, of the same vendor, for zypper
upgrades nothing across a change of vendor) is taken by an upgrade; and a
changed repomd.xml, a changed .rpm, a tree without repomd.xml.asc, one
signed with another key, and one signed with another key that it serves as
its RPM-GPG-KEY-nimi, as a hostile mirror would, are each refused.

    /usr/bin/python3 tests/rpm_repository.py <signed dist> <higher dist> <scratch> <native nimi>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

REPLY = b"Matti\n\n"
# Each repository the tools must refuse.
REFUSED = ("changed-metadata", "changed-rpm", "unsigned", "other-key", "other-key-served")


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def sign_metadata(tree, key, home=None):
    env = dict(os.environ, **({"GNUPGHOME": home} if home else {}))
    run(["gpg", "--batch", "--yes", "--quiet", "--local-user", key, "--armor", "--detach-sign",
         os.path.join(tree, "repodata", "repomd.xml")], env=env)


def queried(rpm, tags):
    """The rpm's TAGS, its version (as VERSION-RELEASE) and vendor among them."""
    return subprocess.run(["rpm", "-qp", "--qf", "|".join(f"%{{{tag}}}" for tag in tags), rpm],
                          capture_output=True, text=True, check=True).stdout.split("|")


def trees(dist, higher, srv, arch):
    """The repositories dnf and zypper are given, in SRV: the release's, its
    rebuild's, and four they must refuse; the rebuild's version, and what
    is wrong with it."""
    good = os.path.join(srv, "good")
    shutil.copytree(os.path.join(dist, "rpm"), good)
    rpm = os.path.join(good, next(name for name in os.listdir(good) if name.endswith(f".{arch}.rpm")))
    upgrade = os.path.join(srv, "upgrade")
    shutil.copytree(os.path.join(higher, "rpm"), upgrade)
    rebuilt = os.path.join(upgrade, next(name for name in os.listdir(upgrade) if name.endswith(f".{arch}.rpm")))
    version, release, vendors = queried(rebuilt, ("VERSION", "RELEASE", "VENDOR"))
    vendor, = queried(rpm, ("VENDOR",))
    faults = [] if vendor == vendors else [f"the rebuild's vendor is {vendors!r}, the release's {vendor!r}"]
    for case in REFUSED:
        shutil.copytree(good, os.path.join(srv, case))
    metadata = os.path.join(srv, "changed-metadata", "repodata", "repomd.xml")
    with open(metadata, encoding="utf-8") as handle:
        text = handle.read()
    with open(metadata, "w", encoding="utf-8") as handle:
        handle.write(re.sub(r"<revision>([0-9]+)</revision>", lambda m: f"<revision>{int(m[1]) + 1}</revision>",
                            text))
    changed = os.path.join(srv, "changed-rpm", os.path.basename(rpm))
    with open(changed, "r+b") as handle:
        handle.seek(-100, os.SEEK_END)
        byte = handle.read(1)
        handle.seek(-100, os.SEEK_END)
        handle.write(bytes([byte[0] ^ 0x01]))
    os.remove(os.path.join(srv, "unsigned", "repodata", "repomd.xml.asc"))
    with tempfile.TemporaryDirectory() as home:
        run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
             "not nimi <other@localhost>", "default", "default", "never"], env=dict(os.environ, GNUPGHOME=home),
            stderr=subprocess.DEVNULL)
        sign_metadata(os.path.join(srv, "other-key"), "other@localhost", home)
        sign_metadata(os.path.join(srv, "other-key-served"), "other@localhost", home)
        with open(os.path.join(srv, "other-key-served", "RPM-GPG-KEY-nimi"), "w", encoding="utf-8") as handle:
            handle.write(subprocess.run(["gpg", "--armor", "--export", "other@localhost"], capture_output=True,
                                        text=True, check=True, env=dict(os.environ, GNUPGHOME=home)).stdout)
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], stderr=subprocess.DEVNULL)
    # The key a user checked, as README.md says: the release's, from its tree.
    shutil.copyfile(os.path.join(good, "RPM-GPG-KEY-nimi"), os.path.join(srv, "checked-key.asc"))
    return f"{version}-{release}", faults


def repo_file(dist, srv, case, folder):
    """nimi.repo as the release gives it, its address the tree CASE's and its
    key the one checked, which README.md puts in /etc/pki/rpm-gpg/ and this
    test in SRV (dnf reads it on this machine, not in the root)."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(dist, "nimi.repo"), encoding="utf-8") as handle:
        text = handle.read()
    base = re.search(r"^baseurl=(.*)$", text, re.M).group(1)
    if "gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-nimi\n" not in text:
        raise SystemExit(f"FAIL: nimi.repo takes its key from elsewhere than the file a user checked:\n{text}")
    text = text.replace(base, f"file://{srv}/{case}").replace("file:///etc/pki/rpm-gpg/RPM-GPG-KEY-nimi",
                                                              f"file://{srv}/checked-key.asc")
    with open(os.path.join(folder, "nimi.repo"), "w", encoding="utf-8") as handle:
        handle.write(text)


def checked_key(name, root, srv):
    """zypper's root trusts the checked key, imported into its rpm database
    as README.md says (`rpm --import`); dnf takes it from nimi.repo."""
    if name == "zypper":
        os.makedirs(root, exist_ok=True)
        run(["rpm", "--root", root, "--initdb"], stderr=subprocess.DEVNULL)
        run(["rpm", "--root", root, "--import", os.path.join(srv, "checked-key.asc")], stderr=subprocess.DEVNULL)


def tool(name, root, repos, arch):
    """The command of dnf or zypper over ROOT with the repositories of REPOS
    alone, with a cache of their own (which neither refreshes by itself)."""
    if name == "dnf":
        return ["dnf", "-y", "-q", f"--installroot={root}", "--releasever=1", f"--setopt=reposdir={repos}",
                f"--setopt=cachedir={repos}-cache", f"--forcearch={arch}", "--disablerepo=*", "--enablerepo=nimi"]
    return ["zypper", "--root", root, "--reposd-dir", repos, "--cache-dir", f"{repos}-cache", "--non-interactive"]


def installed(root):
    said = subprocess.run(["rpm", "--root", root, "-q", "--qf", "%{VERSION}-%{RELEASE}", "nimi"],
                          capture_output=True, text=True)
    return said.stdout if said.returncode == 0 else None


def main(dist, higher, scratch, native):
    arch = subprocess.run(["rpm", "--eval", "%{_arch}"], capture_output=True, text=True, check=True).stdout.strip()
    want = subprocess.run([native], input=REPLY, capture_output=True, check=True).stdout
    shutil.rmtree(scratch, ignore_errors=True)
    srv = os.path.join(scratch, "srv")
    os.makedirs(srv)
    version, faults = trees(dist, higher, srv, arch)
    for name in ("dnf", "zypper"):
        root = os.path.join(scratch, name, "root")
        repos = os.path.join(scratch, name, "good")
        repo_file(dist, srv, "good", repos)
        checked_key(name, root, srv)
        said = subprocess.run(tool(name, root, repos, arch) + ["install", "nimi"], capture_output=True, text=True)
        if said.returncode or not installed(root):
            faults.append(f"{name} does not install nimi from the release's repository:\n{said.stdout}{said.stderr}")
            continue
        ran = subprocess.run([os.path.join(root, "usr", "bin", "nimi")], input=REPLY, capture_output=True).stdout
        if ran != want:
            faults.append(f"{name}'s nimi writes {ran!r}, not {want!r}")
        repos = os.path.join(scratch, name, "upgrade")
        repo_file(dist, srv, "upgrade", repos)
        upgrade = ["upgrade", "nimi"] if name == "dnf" else ["update", "nimi"]
        said = subprocess.run(tool(name, root, repos, arch) + upgrade, capture_output=True, text=True)
        if installed(root) != version:
            faults.append(f"{name} upgrades nimi to {installed(root)!r}, not {version}:\n{said.stdout}{said.stderr}")
        for case in REFUSED:
            root = os.path.join(scratch, name, f"{case}-root")
            repos = os.path.join(scratch, name, case)
            repo_file(dist, srv, case, repos)
            checked_key(name, root, srv)
            said = subprocess.run(tool(name, root, repos, arch) + ["install", "nimi"], capture_output=True,
                                  text=True)
            if said.returncode == 0 or installed(root):
                faults.append(f"{name}: {case}: installed:\n{said.stdout}{said.stderr}")
        if not faults:
            print(f"{name}: installed, upgraded to the rebuild {version}, and refused a changed repomd.xml, a changed"
                  " .rpm, no signature, another key, and another key served with the tree", flush=True)
    for fault in faults:
        print(f"FAIL: {fault}", flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
