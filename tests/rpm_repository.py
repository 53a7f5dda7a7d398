# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The signed release's RPM repository as users meet it, with nimi.repo as
the release gives it and no other repository, by dnf (--installroot) and
zypper (--root) into empty roots: nimi installs and runs the dialogue as
NATIVE does; a repository of a higher release (the same package made
again as 1.x.y-2, signed with the same key) is taken by an upgrade; and a
changed repomd.xml, a changed .rpm, a tree without repomd.xml.asc and one
signed with another key are each refused.

    /usr/bin/python3 tests/rpm_repository.py <signed dist> <scratch> <key> <native nimi>

KEY is the release key's fingerprint, in the GnuPG home of GNUPGHOME, which
signs the package and the repository of the higher release.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import rpm_repo  # noqa: E402

REPLY = b"Matti\n\n"
# Each repository the tools must refuse.
REFUSED = ("changed-metadata", "changed-rpm", "unsigned", "other-key")


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def sign_metadata(tree, key, home=None):
    env = dict(os.environ, **({"GNUPGHOME": home} if home else {}))
    run(["gpg", "--batch", "--yes", "--quiet", "--local-user", key, "--armor", "--detach-sign",
         os.path.join(tree, "repodata", "repomd.xml")], env=env)


def higher(rpm, scratch, key):
    """RPM made again with its release one higher, signed with KEY."""
    fields = subprocess.run(["rpm", "-qp", "--qf", "%{NAME}|%{VERSION}|%{RELEASE}|%{ARCH}|%{LICENSE}|%{VENDOR}",
                             rpm], capture_output=True, text=True, check=True).stdout.split("|")
    # (The same vendor: zypper upgrades nothing across a change of vendor.)
    name, version, release, arch, licence, vendor = fields
    payload = os.path.join(scratch, "payload")
    os.makedirs(payload)
    run(f"rpm2cpio {rpm} | cpio -idm --quiet", shell=True, cwd=payload)
    files = sorted("/" + os.path.relpath(os.path.join(top, f), payload)
                   for top, _, names in os.walk(payload) for f in names)
    recipe = os.path.join(scratch, "nimi-higher.recipe")
    with open(recipe, "w", encoding="utf-8") as handle:
        handle.write(f"Name: {name}\nVersion: {version}\nRelease: {int(release) + 1}\nSummary: nimi, made again\n"
                     f"License: {licence}\nVendor: {vendor}\nAutoReqProv: no\n%global debug_package %{{nil}}\n"
                     "%global __os_install_post %{nil}\n%global _build_id_links none\n"
                     f"%description\nnimi, made again\n%install\ncp -a {payload}/. %{{buildroot}}/\n"
                     "%files\n" + "".join(f"{file}\n" for file in files))
    top = os.path.join(scratch, "rpmbuild")
    run(["rpmbuild", "--quiet", "-bb", "--target", arch, "--define", f"_topdir {top}", recipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    made = os.path.join(top, "RPMS", arch, f"{name}-{version}-{int(release) + 1}.{arch}.rpm")
    run(["rpmsign", "--addsign", "--define", f"_gpg_name {key}", "--define", f"__gpg {shutil.which('gpg')}",
         "--define", "_gpg_sign_cmd_extra_args --batch", made], stdout=subprocess.DEVNULL)
    return made, f"{version}-{int(release) + 1}"


def trees(dist, srv, key, arch):
    good = os.path.join(srv, "good")
    shutil.copytree(os.path.join(dist, "rpm"), good)
    rpm = os.path.join(good, next(name for name in os.listdir(good) if name.endswith(f".{arch}.rpm")))
    with open(os.path.join(good, rpm_repo.KEY_FILE), encoding="utf-8") as handle:
        public_key = handle.read()
    made, version = higher(rpm, os.path.join(os.path.dirname(srv), "higher"), key)
    upgrade = os.path.join(srv, "upgrade")
    rpm_repo.write([made], upgrade, 1, public_key)
    sign_metadata(upgrade, key)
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
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], stderr=subprocess.DEVNULL)
    return version


def repo_file(dist, srv, case, folder):
    """nimi.repo as the release gives it, its address the tree CASE's."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(dist, "nimi.repo"), encoding="utf-8") as handle:
        text = handle.read()
    base = re.search(r"^baseurl=(.*)$", text, re.M).group(1)
    with open(os.path.join(folder, "nimi.repo"), "w", encoding="utf-8") as handle:
        handle.write(text.replace(base, f"file://{srv}/{case}"))


def tool(name, root, repos, arch):
    """The command of dnf or zypper over ROOT with the repositories of REPOS
    alone, with a cache of their own (which neither refreshes by itself)."""
    if name == "dnf":
        return ["dnf", "-y", "-q", f"--installroot={root}", "--releasever=1", f"--setopt=reposdir={repos}",
                f"--setopt=cachedir={repos}-cache", f"--forcearch={arch}", "--disablerepo=*", "--enablerepo=nimi"]
    return ["zypper", "--root", root, "--reposd-dir", repos, "--cache-dir", f"{repos}-cache", "--non-interactive",
            "--gpg-auto-import-keys"]


def installed(root):
    said = subprocess.run(["rpm", "--root", root, "-q", "--qf", "%{VERSION}-%{RELEASE}", "nimi"],
                          capture_output=True, text=True)
    return said.stdout if said.returncode == 0 else None


def main(dist, scratch, key, native):
    arch = subprocess.run(["rpm", "--eval", "%{_arch}"], capture_output=True, text=True, check=True).stdout.strip()
    want = subprocess.run([native], input=REPLY, capture_output=True, check=True).stdout
    shutil.rmtree(scratch, ignore_errors=True)
    srv = os.path.join(scratch, "srv")
    os.makedirs(srv)
    version = trees(dist, srv, key, arch)
    faults = []
    for name in ("dnf", "zypper"):
        root = os.path.join(scratch, name, "root")
        repos = os.path.join(scratch, name, "good")
        repo_file(dist, srv, "good", repos)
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
            said = subprocess.run(tool(name, root, repos, arch) + ["install", "nimi"], capture_output=True,
                                  text=True)
            if said.returncode == 0 or installed(root):
                faults.append(f"{name}: {case}: installed:\n{said.stdout}{said.stderr}")
        if not faults:
            print(f"{name}: installed, upgraded to {version}, and refused a changed repomd.xml, a changed"
                  " .rpm, no signature and another key", flush=True)
    for fault in faults:
        print(f"FAIL: {fault}", flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
