# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The release command in the quick loop: a partial release of this
machine, untested (CHECKS=OFF), from a commit of the work tree as it is now
(in a repository of its own under SCRATCH), and the preconditions that
stop a release before it builds anything.

    /usr/bin/python3 tests/partial_release.py <source tree> <scratch> <machine> <its cpu> <version>

- The release makes this machine's files and the source archive, its
  manifest lists each as the naming rules of machines.json name it, with
  its kind, machine and checksum, and SHA256SUMS lists every file it made,
  the manifest too, each with its checksum, and no other; given a code-signing key, it has no nimi.exe to sign, and says
  that it signed nothing.
- A tracked file changed and not committed stops it, named.
- An OpenPGP key with a passphrase that no agent holds, with no terminal
  to ask on, stops it, named, as does a code-signing key that is not its
  certificate's; neither after a build (no build folder is made).
- A rebuild (REBUILD=1) is held against the release before, and named for
  its own version where its files differ.
- RELEASING's steps make the signed tag that its own and the README's
  rebuild steps use, and those verify and check it out as written.
"""

import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import artifacts  # noqa: E402

FAULTS = []


def fault(text):
    FAULTS.append(text)
    print(f"FAIL: {text}", flush=True)


def commit_of(source, tree):
    """TREE, a repository whose one commit holds SOURCE's files as they are
    in its work tree (tracked, and new ones not ignored), dated as SOURCE's
    HEAD."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout
    for name in listed.decode().split("\0"):
        if name and os.path.lexists(os.path.join(source, name)):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(tree, name), follow_symlinks=False)
    # The npm packages, as the work tree has them (the release would run npm ci).
    if not os.path.lexists(os.path.join(tree, "node_modules")):
        os.symlink(os.path.join(source, "node_modules"), os.path.join(tree, "node_modules"))
    when = subprocess.run(["git", "-C", source, "log", "-1", "--format=%cI"], capture_output=True, text=True,
                          check=True).stdout.strip()
    env = {**os.environ, "GIT_AUTHOR_DATE": when, "GIT_COMMITTER_DATE": when, "GIT_AUTHOR_NAME": "nimi test",
           "GIT_COMMITTER_NAME": "nimi test", "GIT_AUTHOR_EMAIL": "test@example.invalid",
           "GIT_COMMITTER_EMAIL": "test@example.invalid"}
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "the work tree"]):
        subprocess.run(["git", "-C", tree, *command], env=env, check=True)
    with open(os.path.join(tree, ".git", "info", "exclude"), "a", encoding="utf-8") as handle:
        handle.write("/node_modules\n")


def release(tree, *settings, env=None):
    """The release command in TREE with SETTINGS (-D ...), with no
    terminal (a session of its own) and no standard input."""
    return subprocess.run(["cmake", *settings, "-P", "release/release.cmake"], cwd=tree, env=env or os.environ,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, start_new_session=True)


def check_partial(tree, scratch, machine, cpu, version):
    # With a code-signing key and no nimi.exe to sign.
    done = release(tree, f"-D ONLY={machine}", "-D CHECKS=OFF", f"-D NIMI_CODESIGN_CERT={scratch}/one.pem",
                   f"-D NIMI_CODESIGN_KEY={scratch}/one.key")
    said = done.stdout + done.stderr
    if done.returncode:
        fault(f"the partial release of {machine} fails:\n{said[-4000:]}")
        return
    dist = os.path.join(tree, "build", "dist")
    made = sorted(os.listdir(dist))
    with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as handle:
        listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in handle)
    if sorted(listed) != [name for name in made if name != "SHA256SUMS"]:
        fault(f"SHA256SUMS lists {sorted(listed)}, the release made {made}")
    for name, digest in listed.items():
        path = os.path.join(dist, name)
        if os.path.isfile(path):
            with open(path, "rb") as handle:
                if hashlib.sha256(handle.read()).hexdigest() != digest:
                    fault(f"SHA256SUMS gives {name} another checksum")
    for name in (f"nimi-{version}.tar.gz", f"nimi-{version}-{cpu}-linux.tar.gz", f"nimi-{version}.buildinfo"):
        if name not in made:
            fault(f"the partial release of {machine} made no {name}: {made}")
    # The manifest: the files the rules name for this machine, each as made.
    wanted = artifacts.listed([machine], version)
    manifest = next(entry["name"] for entry in wanted if entry["kind"] == "manifest")
    if manifest not in made:
        fault(f"the partial release of {machine} wrote no manifest {manifest}: {made}")
        return
    files = artifacts.read_manifest(os.path.join(dist, manifest))["files"]
    shown = sorted((entry["name"], entry["kind"], entry["machine"]) for entry in files)
    meant = sorted((entry["name"], entry["kind"], entry["machine"]) for entry in wanted
                   if entry["kind"] not in ("manifest", "sums"))
    if shown != meant:
        fault(f"the manifest lists {shown}, the rules {meant}")
    for entry in files:
        if listed.get(entry["name"]) != entry["sha256"]:
            fault(f"the manifest gives {entry['name']} another checksum than SHA256SUMS")
    if set(listed) != {entry["name"] for entry in files} | {manifest}:
        fault(f"SHA256SUMS lists other files than the manifest and itself: {sorted(listed)}")
    if "release: signed nothing" not in said:
        fault(f"a release with no nimi.exe does not say it signed nothing:\n{said[-2000:]}")
    print(f"partial release of {machine}: {len(made)} files, each in SHA256SUMS", flush=True)


def check_rebuild(tree, scratch, machine, version):
    """REBUILD=1 of the partial release just made: without the release
    before, it stops before it builds; with it and nothing newer to build
    with (the same libraries), it stops; made all the same (REBUILD_SAME),
    each of its files is named for <version>+b1 (its .rpm Release 2) or is
    the release's file of that name, byte for byte."""
    before = os.path.join(scratch, "release")
    shutil.move(os.path.join(tree, "build", "dist"), before)
    shutil.rmtree(os.path.join(tree, "build", "release-work"))  # (the release's work, kept as it ends)
    stops_first("a rebuild not given the release before", tree,
                release(tree, f"-D ONLY={machine}", "-D CHECKS=OFF", "-D REBUILD=1"), "-D PREVIOUS=<folder>")
    stops_first("a rebuild's time past what dates take", tree,
                release(tree, f"-D ONLY={machine}", "-D CHECKS=OFF", "-D REBUILD=1", "-D REBUILD_SAME=ON",
                        "-D REBUILD_EPOCH=99999999999999999999"), "REBUILD_EPOCH", "before the year 10000")
    done = release(tree, f"-D ONLY={machine}", "-D CHECKS=OFF", "-D REBUILD=1", f"-D PREVIOUS={before}")
    words = " ".join((done.stdout + done.stderr).split())
    if done.returncode == 0 or "nothing is newer to build" not in words:
        fault(f"a rebuild with the release's own libraries does not stop:\n{words[-2000:]}")
    done = release(tree, f"-D ONLY={machine}", "-D CHECKS=OFF", "-D REBUILD=1", "-D REBUILD_SAME=ON")
    if done.returncode:
        fault(f"a rebuild made all the same (REBUILD_SAME=ON) fails:\n{(done.stdout + done.stderr)[-3000:]}")
        return
    dist = os.path.join(tree, "build", "dist")
    wanted = {entry["name"] for entry in artifacts.listed([machine], version, f"{version}+b1", 2,
                                                           release_version=f"{version}+b1")}
    if set(os.listdir(dist)) != wanted:
        fault(f"the rebuild made {sorted(os.listdir(dist))}, its rules name {sorted(wanted)}")
    for name in sorted(os.listdir(dist)):
        if f"{version}+b1" in name or f"{version}-2." in name:
            continue
        kept = os.path.join(before, name)
        if not os.path.exists(kept) or artifacts.sha256(kept) != artifacts.sha256(os.path.join(dist, name)):
            fault(f"the rebuild's {name} keeps the release's name for other bytes")
    if not FAULTS:
        print(f"REBUILD=1: stops without the release before and with nothing newer; made all the same,"
              f" {len(os.listdir(dist))} files, each named for it or the release's own", flush=True)


def check_tag(tree, scratch, version):
    """RELEASING's steps that tag a release, run as written (but the push) in
    the repository of the test with a key of its own, then the README's and
    RELEASING's steps that use the tag: the tag verifies and checks out."""
    home = os.path.join(scratch, "tagging")
    os.makedirs(home, mode=0o700)
    env = {**os.environ, "GNUPGHOME": home}
    subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
                    "nimi tag test <tag-test@example.invalid>", "default", "default", "never"],
                   env=env, check=True, capture_output=True)
    listing = subprocess.run(["gpg", "--with-colons", "--list-secret-keys"], env=env, capture_output=True,
                             text=True, check=True).stdout
    fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
    with open(os.path.join(tree, "RELEASING.md"), encoding="utf-8") as handle:
        releasing = handle.read()
    with open(os.path.join(tree, "README.md"), encoding="utf-8") as handle:
        readme = handle.read()
    blocks = re.findall(r"```sh\n(.*?)```", releasing, re.S)
    tagging = next((block for block in blocks if "git tag -s" in block), None)
    if tagging is None:
        fault("RELEASING.md gives no step that makes the signed tag (git tag -s)")
        return
    steps = [line.split("#", 1)[0].strip() for line in tagging.splitlines()]
    steps = [step.replace("<fingerprint>", fingerprint) for step in steps if step and not step.startswith("git push")]
    used = sorted(set(re.findall(r"git (?:verify-tag|checkout) (v[0-9.]+)", releasing + readme)))
    if used != [f"v{version}"]:
        fault(f"the documents use the tags {used}, not v{version}, which RELEASING.md makes")
    try:
        for step in steps + [f"git verify-tag v{version}", f"git checkout -q v{version}"]:
            done = subprocess.run(shlex.split(step), cwd=tree, env={**env, "GIT_COMMITTER_NAME": "nimi test",
                                                                     "GIT_COMMITTER_EMAIL": "test@example.invalid"},
                                  capture_output=True, text=True)
            if done.returncode:
                fault(f"`{step}` fails as RELEASING.md or README.md give it: {done.stderr}")
                return
        print(f"the tag v{version}: made, verified and checked out as the documents say", flush=True)
    finally:
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
        subprocess.run(["git", "-C", tree, "checkout", "-q", "-"], capture_output=True)


def stops_first(name, tree, done, *named):
    """The release DONE stopped, saying NAMED, before it built anything."""
    said = done.stdout + done.stderr
    words = " ".join(said.split())  # (CMake wraps its messages)
    built = os.path.join(tree, "build", "release-work")
    if done.returncode == 0 or not all(text in words for text in named):
        fault(f"{name}: the release does not stop naming {named}:\n{said[-3000:]}")
    elif os.path.exists(built):
        fault(f"{name}: the release stopped only after it began to build ({built} is there)")
    else:
        print(f"{name}: stopped before anything was built", flush=True)


def check_changed_tree(tree):
    path = os.path.join(tree, "machines.json")
    with open(path, "rb") as handle:
        kept = handle.read()
    with open(path, "ab") as handle:
        handle.write(b"\n")
    try:
        stops_first("a changed machines.json", tree, release(tree, "-D CHECKS=OFF"), "machines.json",
                    "not committed")
    finally:
        with open(path, "wb") as handle:
            handle.write(kept)


def check_keys(tree, scratch, machine):
    home = os.path.join(scratch, "gnupg")
    os.makedirs(home, mode=0o700)
    gpg = ["gpg", "--homedir", home, "--batch", "--quiet"]
    subprocess.run(gpg + ["--pinentry-mode", "loopback", "--passphrase", "a passphrase", "--quick-generate-key",
                          "nimi key test <key-test@example.invalid>", "default", "default", "never"],
                   check=True, capture_output=True)
    listing = subprocess.run(gpg + ["--with-colons", "--list-secret-keys"], capture_output=True, text=True,
                             check=True).stdout
    fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
    # The passphrase forgotten, as by an agent started afresh.
    subprocess.run(["gpgconf", "--homedir", home, "--kill", "gpg-agent"], check=True)
    env = {**os.environ, "GNUPGHOME": home}
    env.pop("GPG_TTY", None)
    try:
        stops_first("a locked OpenPGP key", tree,
                    release(tree, f"-D ONLY={machine}", f"-D NIMI_SIGNING_KEY={fingerprint}", env=env),
                    f"NIMI_SIGNING_KEY={fingerprint} cannot sign")
    finally:
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
    certificates = []
    for name in ("one", "other"):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                        f"/CN={name}", "-keyout", os.path.join(scratch, f"{name}.key"),
                        "-out", os.path.join(scratch, f"{name}.pem")], check=True, capture_output=True)
        certificates.append(os.path.join(scratch, f"{name}.pem"))
    other_key = os.path.join(scratch, "other.key")
    stops_first("a code-signing key of another certificate", tree,
                release(tree, f"-D ONLY={machine}", f"-D NIMI_CODESIGN_CERT={certificates[0]}",
                        f"-D NIMI_CODESIGN_KEY={other_key}"),
                f"NIMI_CODESIGN_KEY={other_key} cannot sign")


def main(source, scratch, machine, cpu, version):
    shutil.rmtree(scratch, ignore_errors=True)
    tree = os.path.join(scratch, "nimi")
    os.makedirs(tree)
    commit_of(source, tree)
    check_changed_tree(tree)
    check_keys(tree, scratch, machine)
    check_partial(tree, scratch, machine, cpu, version)
    check_rebuild(tree, scratch, machine, version)
    check_tag(tree, scratch, version)
    if FAULTS:
        return 1
    shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
