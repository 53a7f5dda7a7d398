# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The signed release's APT repository as users meet it, served over HTTP
by a server process as its publisher would (tests/serve_trees.py), in a
fresh root of each Debian suite given (machines.json's debian.user_suites:
Debian 12's apt 2.6 with gpgv, Debian 13's apt 3 with sqv), with no other source: README.md's install, run as
written there, shows the key's fingerprint and installs nimi, which runs
the dialogue as NATIVE does; the repository of a rebuild of it (HIGHER, a
release made with REBUILD=1 and the same key) is taken by `apt-get
upgrade`, with the rebuild's changelog entry, which `apt-get changelog`
shows before it, and a mirror that serves the release's tree again after
it rolls apt back to nothing older; README.md's apt-get source, once
upgraded, gives the release's source package, and its build-dep what
that builds with; a changed Packages, a changed .deb in
the pool, a repository without its signatures and one signed with another
key are each refused; and README.md's removal, run as written there,
leaves nothing of nimi or its repository.

    /usr/bin/python3 tests/apt_repository.py <signed dist> <higher dist> <scratch> <native nimi> [suite...]
"""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import apt_repo, machines  # noqa: E402
from serve_trees import served  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")

REPLY = b"Matti\n\n"
# Each repository apt must refuse: the step that refuses it, and why.
REFUSALS = (("changed-packages", "update", "Hash Sum mismatch|unexpected size"),
            ("changed-deb", "install", "Hash Sum mismatch"),
            ("unsigned", "update", "is not signed"),
            ("other-key", "update", "NO_PUBKEY|Missing key|not signed"))
INSIDE = r"""set -u
address=$1 # where the publisher's server serves /srv's trees
debian=$2  # the Debian archive's line, which a user's apt has besides nimi's
out=/srv/out
mkdir -p "$out"
rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*
# (no proxy between apt and the server on this machine)
echo 'Acquire::http::Proxy::127.0.0.1 "DIRECT";' >/etc/apt/apt.conf.d/90direct
# The release's nimi.sources alone, its address a tree the server serves.
use() {
    sed "s|^URIs: .*|URIs: $address/$1|" /srv/nimi.sources >/etc/apt/sources.list.d/nimi.sources
    rm -rf /var/lib/apt/lists/*
    apt-get clean # (a .deb fetched before, from another tree, is not fetched again)
}
# The server's link MIRROR pointed at the tree $1, asked of it by apt's own
# downloader.
point() {
    /usr/lib/apt/apt-helper download-file "$address/.point/mirror/$1" /tmp/pointed >/dev/null
}
step() { # name, command...: its output and status into $out
    name=$1
    shift
    "$@" >"$out/$name" 2>&1
    echo $? >"$out/$name.status"
}
export DEBIAN_FRONTEND=noninteractive
# README.md's install, as written there but for sudo and its address.
step good.install sh /srv/install.sh
printf 'Matti\n\n' | nimi >"$out/good.run" 2>&1
echo $? >"$out/good.run.status"
dpkg-query -W -f='${Version}' nimi >"$out/good.version"
use upgrade
step upgrade.update apt-get update
# What the upgrade brings, read before it, where the Release's Changelogs
# field says (the release's own address, file:/srv/nimi/apt). apt's file:
# method leaves a changelog where it is, which apt-get changelog then does
# not find to show: the address it names is read here instead (over a
# publisher's http or https, apt shows it itself).
mkdir -p /srv/nimi
ln -sfn /srv/upgrade /srv/nimi/apt
uri=$(apt-get changelog --print-uris nimi | sed -n "s/^'file:\([^']*\)'.*/\1/p" | sed 's/%2[bB]/+/g')
step upgrade.news cat "$uri"
step upgrade.upgrade apt-get upgrade -y
dpkg-query -W -f='${Version}' nimi >"$out/upgrade.version"
zcat /usr/share/doc/nimi/changelog.gz >"$out/upgrade.changelog"
# README.md's source, fetched where the rebuild's package names it: the
# release's source package, each of its files; its build's packages from
# Debian's archive, as a user's apt has it.
echo "$debian" >/etc/apt/sources.list.d/debian.list
apt-get update >/dev/null 2>&1
mkdir /tmp/source
(cd /tmp/source && step source sh /srv/source.sh)
(cd /tmp/source && find nimi-* -type f -exec sha256sum {} + | LC_ALL=C sort -k 2) >"$out/source.files"
rm /etc/apt/sources.list.d/debian.list
# A mirror at one address that serves the rebuild's tree, then the
# release's again (a rollback): apt keeps the newer lists.
point upgrade
use mirror
step mirror.update apt-get update
point good
step rollback.update apt-get update
apt-cache policy nimi >"$out/rollback.policy" 2>&1
step purge apt-get purge -y nimi
for case in changed-packages changed-deb unsigned other-key; do
    use "$case"
    step "$case.update" apt-get update
    step "$case.install" apt-get install -y nimi
done
# Installed again, then taken away with its repository as README.md says.
use good
step again.update apt-get update
step again.install apt-get install -y nimi
step removal sh /srv/removal.sh
find /etc/apt /var/lib/apt/lists /var/cache/apt /usr/share/doc /usr/bin -name '*nimi*' >"$out/removal.left"
dpkg-query -W -f='${db:Status-Status}' nimi >>"$out/removal.left" 2>/dev/null
chmod -R a+rX "$out"
"""
# README.md's removal of nimi with its repository on Debian, as written
# there but for sudo (the root's commands run as root).
REMOVAL_START = "# Debian, Ubuntu\n"


def readme_source(readme):
    """README.md's commands that fetch nimi's source and what its build
    needs, as written there but for sudo, the build's packages listed and
    not installed (--simulate), and the build itself, which the distro
    test runs on the same source package."""
    block = next((block for block in re.findall(r"\n```sh\n(.*?)```\n", readme, re.S)
                  if "apt-get source nimi" in block), None)
    if block is None or "apt-get build-dep nimi" not in block:
        raise SystemExit("FAIL: README.md gives no apt-get source and build-dep of nimi as this test reads it")
    lines = [line for line in block.splitlines() if "dpkg-buildpackage" not in line]
    return "set -e\n" + "\n".join(lines).replace("sudo ", "").replace(
        "apt-get build-dep nimi", "apt-get build-dep --simulate nimi") + "\n"


def readme_install(readme, address):
    """README.md's install on Debian, as written there, with ADDRESS for the
    publisher's and without sudo (the root's commands run as root), apt
    answering yes as a person would."""
    block = next((block for block in re.findall(r"\n```sh\n(.*?)```\n", readme, re.S)
                  if "apt-get install nimi" in block and "nimi.sources" in block), None)
    if block is None or not re.search(r"^NIMI=.*$", block, re.M):
        raise SystemExit("FAIL: README.md gives no install for Debian as this test reads it")
    block = re.sub(r"^NIMI=.*$", f"NIMI={address}", block, flags=re.M)
    return "set -e\n" + block.replace("sudo ", "").replace("apt-get install nimi", "apt-get install -y nimi")


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def sign(release, key, home=None):
    """InRelease and Release.gpg beside RELEASE, signed by KEY."""
    env = dict(os.environ, **({"GNUPGHOME": home} if home else {}))
    folder = os.path.dirname(release)
    for how, out in (("--clearsign", "InRelease"), ("--detach-sign", "Release.gpg")):
        run(["gpg", "--batch", "--yes", "--quiet", "--local-user", key, "--armor", how,
             "--output", os.path.join(folder, out), release], env=env)


def trees(dist, higher, srv, arch):
    """The repositories the root is given, in SRV: the release's, its
    rebuild's, and four a user's apt must refuse."""
    good = os.path.join(srv, "good")
    shutil.copytree(os.path.join(dist, "apt"), good)
    shutil.copyfile(os.path.join(dist, "nimi.sources"), os.path.join(srv, "nimi.sources"))
    deb = os.path.join(good, apt_repo.POOL, next(name for name in os.listdir(os.path.join(good, apt_repo.POOL))
                                                 if name.endswith(f"_{arch}.deb")))
    upgrade = os.path.join(srv, "upgrade")
    shutil.copytree(os.path.join(higher, "apt"), upgrade)
    rebuilt = next(name for name in os.listdir(os.path.join(upgrade, apt_repo.POOL)) if name.endswith(f"_{arch}.deb"))
    version = subprocess.run(["dpkg-deb", "-f", os.path.join(upgrade, apt_repo.POOL, rebuilt), "Version"],
                             capture_output=True, text=True, check=True).stdout.strip()
    shutil.copytree(good, os.path.join(srv, "published", "apt"))
    for case, _, _ in REFUSALS:
        shutil.copytree(good, os.path.join(srv, case))
    # Packages changed, in each form apt may fetch.
    index = os.path.join(srv, "changed-packages", "dists", apt_repo.SUITE, "main", f"binary-{arch}")
    with open(os.path.join(index, "Packages"), encoding="utf-8") as handle:
        packages = handle.read().replace("Priority: optional", "Priority: required")
    with open(os.path.join(index, "Packages"), "w", encoding="utf-8") as handle:
        handle.write(packages)
    with gzip.open(os.path.join(index, "Packages.gz"), "wt", encoding="utf-8") as handle:
        handle.write(packages)
    # One byte of the package changed.
    changed = os.path.join(srv, "changed-deb", os.path.relpath(deb, good))
    with open(changed, "r+b") as handle:
        handle.seek(-100, os.SEEK_END)
        byte = handle.read(1)
        handle.seek(-100, os.SEEK_END)
        handle.write(bytes([byte[0] ^ 0x01]))
    for name in ("InRelease", "Release.gpg"):
        os.remove(os.path.join(srv, "unsigned", "dists", apt_repo.SUITE, name))
    with tempfile.TemporaryDirectory() as home:
        run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
             "not nimi <other@localhost>", "default", "default", "never"], env=dict(os.environ, GNUPGHOME=home),
            stderr=subprocess.DEVNULL)
        sign(os.path.join(srv, "other-key", "dists", apt_repo.SUITE, "Release"), "other@localhost", home)
        # (served as the tree's nimi.asc too, as a hostile mirror would: apt
        # takes the copy the user checked)
        with open(os.path.join(srv, "other-key", apt_repo.KEY_FILE), "w", encoding="utf-8") as handle:
            handle.write(subprocess.run(["gpg", "--armor", "--export", "other@localhost"], capture_output=True,
                                        text=True, check=True, env=dict(os.environ, GNUPGHOME=home)).stdout)
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], stderr=subprocess.DEVNULL)
    with open(os.path.join(srv, "inside.sh"), "w", encoding="utf-8") as handle:
        handle.write(INSIDE)
    with open(README, encoding="utf-8") as handle:
        readme = handle.read()
    if REMOVAL_START not in readme:
        raise SystemExit("FAIL: README.md gives no removal for Debian as this test reads it")
    removal = readme.split(REMOVAL_START, 1)[1].split("\n#", 1)[0]
    with open(os.path.join(srv, "removal.sh"), "w", encoding="utf-8") as handle:
        handle.write("set -e\n" + removal.replace("sudo ", "").replace("apt-get purge", "apt-get purge -y") + "\n")
    with open(os.path.join(srv, "source.sh"), "w", encoding="utf-8") as handle:
        handle.write(readme_source(readme))
    run(["chmod", "-R", "a+rX", srv])
    return version


def source_files(dist):
    """The files of the release's source package, unpacked: 'sha256  path'
    lines, sorted by path, as sha256sum writes them."""
    [tar] = [name for name in os.listdir(dist) if name.startswith("nimi_") and name.endswith(".tar.xz")]
    with tarfile.open(os.path.join(dist, tar)) as archive:
        return "".join(f"{hashlib.sha256(archive.extractfile(member).read()).hexdigest()}  {member.name}\n"
                       for member in sorted(archive.getmembers(), key=lambda member: member.name.encode())
                       if member.isfile())


def check(out, want, version, suite, fingerprint, source):
    def read(name):
        with open(os.path.join(out, name), encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def status(name):
        return int(read(f"{name}.status"))

    faults = []
    if status("good.install") or fingerprint not in read("good.install"):
        faults.append(f"README.md's commands do not show the key's fingerprint {fingerprint} and install"
                      f" nimi from the release's repository:\n{read('good.install')}")
    elif read("good.run").encode() != want or status("good.run"):
        faults.append(f"the installed nimi writes {read('good.run')!r}, not {want!r}")
    if read("upgrade.version") != version:
        faults.append(f"apt-get upgrade leaves nimi at {read('upgrade.version')!r}, not {version}:\n"
                      f"{read('upgrade.update')}{read('upgrade.upgrade')}")
    elif not read("upgrade.changelog").startswith(f"nimi ({version}) unstable; urgency=medium\n\n  * Rebuilt "):
        faults.append(f"the upgraded nimi's changelog does not begin with the rebuild's entry:\n"
                      f"{read('upgrade.changelog')[:400]}")
    if status("upgrade.news") or not read("upgrade.news").startswith(read("upgrade.changelog")[:200]):
        faults.append(f"apt changelog does not show the rebuild's entry before the upgrade:\n"
                      f"{read('upgrade.news')[:600]}")
    # (The mirror's lists still offer the rebuild's version.)
    if not re.search(rf" {re.escape(version)} [0-9]+\n +[0-9]+ http://127\.0\.0\.1:[0-9]+/mirror ",
                     read("rollback.policy")):
        faults.append(f"a mirror serving the release's tree again after the rebuild's rolls apt back:\n"
                      f"{read('rollback.update')}{read('rollback.policy')}")
    if status("source") or "Inst libgtest-dev" not in read("source") or read("source.files") != source:
        faults.append(f"README.md's apt-get source and build-dep do not give the release's source package"
                      f" and what it builds with:\n{read('source')[-2000:]}")
    if status("removal") or read("removal.left") not in ("", "not-installed"):
        faults.append(f"README.md's removal leaves {read('removal.left')!r}:\n{read('removal')}")
    for case, step, reason in REFUSALS:
        said = read(f"{case}.update") + read(f"{case}.install")
        if status(f"{case}.install") == 0 or status(f"{case}.{step}") == 0 or not re.search(reason, said):
            faults.append(f"{case}: apt does not refuse it at {step} ({reason}):\n{said}")
    return [f"{suite}: {fault}" for fault in faults]


def main(dist, higher, scratch, native, suites):
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    want = subprocess.run([native], input=REPLY, capture_output=True, check=True).stdout
    shutil.rmtree(scratch, ignore_errors=True)
    srv = os.path.join(scratch, "srv")
    os.makedirs(srv)
    version = trees(dist, higher, srv, arch)
    source = source_files(dist)
    with open(README, encoding="utf-8") as handle:
        readme = handle.read()
    with tempfile.TemporaryDirectory() as home:
        shown = subprocess.run(["gpg", "--homedir", home, "--show-keys", "--with-colons",
                                os.path.join(dist, "apt", apt_repo.KEY_FILE)],
                               capture_output=True, text=True, check=True).stdout
    fingerprint = next(line.split(":")[9] for line in shown.splitlines() if line.startswith("fpr:"))
    archive = machines.load()["debian"]["mirrors"][0].rsplit(" ", 2)[0]  # "deb <archive>"
    faults = []
    for suite in suites or machines.load()["debian"]["user_suites"]:
        out = os.path.join(scratch, f"out-{suite}")
        log = os.path.join(scratch, f"{suite}.log")
        with served(srv) as address, open(log, "w", encoding="utf-8") as handle:
            # The publisher's trees at its address, their files users add
            # naming it, as its release names its own.
            with open(os.path.join(srv, "published", "apt", "nimi.sources"), "w", encoding="utf-8") as sources:
                sources.write(apt_repo.sources(f"{address}/published/apt"))
            with open(os.path.join(srv, "install.sh"), "w", encoding="utf-8") as script:
                script.write(readme_install(readme, f"{address}/published"))
            made = subprocess.run(
                ["mmdebstrap", "--mode=unshare", "--variant=apt", "--include=curl,gnupg,dpkg-dev",
                 f"--customize-hook=sync-in {srv} /srv",
                 # (with a user's environment, none of this test's: its GNUPGHOME)
                 '--customize-hook=chroot "$1" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin'
                 f' LANG=C.UTF-8 sh /srv/inside.sh {address} "{archive} {suite} main"',
                 f"--customize-hook=sync-out /srv/out {out}",
                 suite, "/dev/null", f"{archive} {suite} main"], stdout=handle, stderr=subprocess.STDOUT)
        if made.returncode:
            with open(log, encoding="utf-8", errors="replace") as handle:
                faults.append(f"{suite}: the root could not be made ({log}):\n"
                              + "".join(handle.readlines()[-20:]))
            continue
        faults += check(out, want, version, suite, fingerprint, source)
        print(f"{suite}: installed, upgraded to the rebuild {version}, and refused a changed Packages, a changed .deb,"
              " no signature and another key" if not faults else f"{suite}: checked", flush=True)
    for fault in faults:
        print(f"FAIL: {fault}", flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
