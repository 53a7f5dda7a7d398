# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The signed release's RPM repository as users meet it, served over HTTP
by a server process as its publisher would (tests/serve_trees.py), with
nimi.repo as the release gives it and no other repository, by dnf
(--installroot) and zypper (--root) into empty roots, each taking the
release key from the file a user checked (nimi.repo's gpgkey; zypper from
the root's rpm database, into which it is imported first, so that
--non-interactive installs), never from the tree: nimi installs and runs
the dialogue as NATIVE does. The publisher then publishes a rebuild of it
(HIGHER, a release made with REBUILD=1 and the same key: Release 2, of the
same vendor, for zypper upgrades nothing across a change of vendor) at the
same address, and a plain upgrade takes it once the cached metadata is
older than nimi.repo allows (the client's clock moved on by faketime); README.md's removal leaves nothing of nimi.
A changed repomd.xml, a changed .rpm, a tree without repomd.xml.asc, one
signed with another key, and one signed with another key that it serves as
its RPM-GPG-KEY-nimi, as a hostile mirror would, are each refused.

    /usr/bin/python3 tests/rpm_repository.py <signed dist> <higher dist> <scratch> <native nimi>
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

from serve_trees import served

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


def repo_file(dist, srv, address, case, folder):
    """nimi.repo as the release gives it, its address the tree CASE's as
    ADDRESS serves it and its key the one checked, which README.md puts in
    /etc/pki/rpm-gpg/ and this test in SRV (dnf reads it on this machine,
    not in the root)."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(dist, "nimi.repo"), encoding="utf-8") as handle:
        text = handle.read()
    base = re.search(r"^baseurl=(.*)$", text, re.M).group(1)
    if "gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-nimi\n" not in text:
        raise SystemExit(f"FAIL: nimi.repo takes its key from elsewhere than the file a user checked:\n{text}")
    text = text.replace(base, f"{address}/{case}").replace("file:///etc/pki/rpm-gpg/RPM-GPG-KEY-nimi",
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
    alone, with a cache of their own."""
    if name == "dnf":
        return ["dnf", "-y", "-q", f"--installroot={root}", "--releasever=1", f"--setopt=reposdir={repos}",
                f"--setopt=cachedir={repos}-cache", f"--forcearch={arch}", "--disablerepo=*", "--enablerepo=nimi"]
    return ["zypper", "--root", root, "--reposd-dir", repos, "--cache-dir", f"{repos}-cache", "--non-interactive"]


def installed(root):
    said = subprocess.run(["rpm", "--root", root, "-q", "--qf", "%{VERSION}-%{RELEASE}", "nimi"],
                          capture_output=True, text=True)
    return said.stdout if said.returncode == 0 else None


def later(hours):
    """A command's prefix that runs it HOURS later by its clock (faketime):
    to the client, its cached metadata is that much older, as if fetched
    that long ago, without waiting."""
    return ["faketime", f"+{hours} hours"]


def left_of_nimi(root, repos, key):
    """What of nimi a removal as README.md gives it leaves: the package, the
    key in the rpm database, the repository file, and cached metadata or
    packages."""
    left = []
    if installed(root):
        left.append("the package")
    keys = subprocess.run(["rpm", "--root", root, "-q", "gpg-pubkey", "--qf", "%{VERSION}\n"],
                          capture_output=True, text=True).stdout.split()
    if key in keys:
        left.append(f"the key gpg-pubkey-{key} in the rpm database")
    for folder in (repos, f"{repos}-cache"):
        for top, dirs, names in os.walk(folder):
            left += [os.path.join(top, name) for name in dirs + names if "nimi" in name]
    return left


def user(name, dist, srv, address, scratch, arch, want, version):
    """One user of NAME (dnf or zypper): installs nimi from the tree its
    publisher serves, which then publishes the rebuild at the same address;
    seven hours later (dnf's own default expiry is two days, and zypper
    refreshes no repository by itself) a plain upgrade brings the rebuild;
    then removes nimi and the repository as README.md says."""
    faults = []
    published = f"{name}-published"
    shutil.copytree(os.path.join(srv, "good"), os.path.join(srv, published))
    root = os.path.join(scratch, name, "root")
    repos = os.path.join(scratch, name, "repos")
    os.makedirs(repos)
    # The tree's nimi.repo names the publisher's address, as its release
    # names its own (and the checked key where this test keeps it).
    repo_file(dist, srv, address, published, os.path.join(srv, published))
    checked_key(name, root, srv)
    # Added as README.md says, from the address: fetched into dnf's folder
    # of repositories (as curl does there), or by zypper addrepo.
    added = f"{address}/{published}/nimi.repo"
    if name == "dnf":
        with urllib.request.urlopen(added) as answer, \
                open(os.path.join(repos, "nimi.repo"), "wb") as handle:
            handle.write(answer.read())
    else:
        said = subprocess.run(tool(name, root, repos, arch) + ["addrepo", added], capture_output=True, text=True)
        if said.returncode or not os.path.exists(os.path.join(repos, "nimi.repo")):
            return [f"zypper addrepo {added} adds no nimi.repo:\n{said.stdout}{said.stderr}"]
    said = subprocess.run(tool(name, root, repos, arch) + ["install", "nimi"], capture_output=True, text=True)
    if said.returncode or not installed(root):
        return [f"{name} does not install nimi from the release's repository:\n{said.stdout}{said.stderr}"]
    ran = subprocess.run([os.path.join(root, "usr", "bin", "nimi")], input=REPLY, capture_output=True).stdout
    if ran != want:
        faults.append(f"{name}'s nimi writes {ran!r}, not {want!r}")
    # The publisher publishes the rebuild's tree where the release's was.
    shutil.rmtree(os.path.join(srv, published))
    shutil.copytree(os.path.join(srv, "upgrade"), os.path.join(srv, published))
    repo_file(dist, srv, address, published, os.path.join(srv, published))
    upgrade = ["upgrade", "nimi"] if name == "dnf" else ["update", "nimi"]
    said = subprocess.run(later(7) + tool(name, root, repos, arch) + upgrade, capture_output=True, text=True)
    if installed(root) != version:
        faults.append(f"a plain {name} {upgrade[0]}, the metadata seven hours old, leaves nimi at"
                      f" {installed(root)!r}, not {version}:\n{said.stdout}{said.stderr}")
    with tempfile.TemporaryDirectory() as home:
        key = subprocess.run(["gpg", "--homedir", home, "--show-keys", "--with-colons",
                              os.path.join(srv, "checked-key.asc")], capture_output=True, text=True, check=True).stdout
    key = next(line.split(":")[4][-8:].lower() for line in key.splitlines() if line.startswith("pub:"))
    # README.md's removal, with this test's folders for /etc's.
    if name == "dnf":
        steps = [["remove", "nimi"], ["clean", "all"]]
    else:
        steps = [["remove", "nimi"], ["removerepo", "nimi"]]
    for step in steps:
        subprocess.run(tool(name, root, repos, arch) + step, capture_output=True, text=True)
    if name == "dnf":
        # (dnf keeps the key it checked the metadata with in the cache.)
        os.remove(os.path.join(repos, "nimi.repo"))
        for folder in glob.glob(os.path.join(glob.escape(f"{repos}-cache"), "nimi-*/")):
            shutil.rmtree(folder)
    subprocess.run(["rpm", "--root", root, "-e", f"gpg-pubkey-{key}"], capture_output=True)
    left = left_of_nimi(root, repos, key)
    if left:
        faults.append(f"{name}: README.md's removal leaves {left}")
    return faults


def main(dist, higher, scratch, native):
    arch = subprocess.run(["rpm", "--eval", "%{_arch}"], capture_output=True, text=True, check=True).stdout.strip()
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"  # the publisher's server is here
    want = subprocess.run([native], input=REPLY, capture_output=True, check=True).stdout
    shutil.rmtree(scratch, ignore_errors=True)
    srv = os.path.join(scratch, "srv")
    os.makedirs(srv)
    version, faults = trees(dist, higher, srv, arch)
    with served(srv) as address:
        for name in ("dnf", "zypper"):
            found = user(name, dist, srv, address, scratch, arch, want, version)
            for case in REFUSED:
                root = os.path.join(scratch, name, f"{case}-root")
                repos = os.path.join(scratch, name, case)
                repo_file(dist, srv, address, case, repos)
                checked_key(name, root, srv)
                said = subprocess.run(tool(name, root, repos, arch) + ["install", "nimi"], capture_output=True,
                                      text=True)
                if said.returncode == 0 or installed(root):
                    found.append(f"{name}: {case}: installed:\n{said.stdout}{said.stderr}")
            if not found:
                print(f"{name}: installed over HTTP, upgraded to the rebuild {version} by a plain upgrade once the"
                      " metadata aged, removed with its repository, and refused a changed repomd.xml, a changed"
                      " .rpm, no signature, another key, and another key served with the tree", flush=True)
            faults += found
    for fault in faults:
        print(f"FAIL: {fault}", flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
