# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The sysroot of a Linux machine of the table that is not this one.

Its row's sysroot packages, of its own Debian architecture, at the newest
version that the apt lists hold, taken as files (fetched by apt, which
checks each against the SHA-256 of the signed lists, then dpkg-deb -x)
rather than installed, so that an architecture whose security build lags
behind this machine's does not hold the others back. Each sysroot carries
a dpkg database of what it holds (var/lib/dpkg), so that dpkg-query
--admindir says which package owns a file linked from it, as it does for
this machine's own. Sysroots and packages are kept in a cache, named by the
packages' versions: $NIMI_CACHE, else $XDG_CACHE_HOME/nimi, else
~/.cache/nimi.
"""

import fcntl
import hashlib
import os
import shutil
import subprocess

from debian import deb822

from . import apt_lists, fail, machines


def cache_folder():
    if os.environ.get("NIMI_CACHE"):
        return os.environ["NIMI_CACHE"]
    if os.environ.get("XDG_CACHE_HOME"):
        return os.path.join(os.environ["XDG_CACHE_HOME"], "nimi")
    return os.path.join(os.path.expanduser("~"), ".cache", "nimi")


def wanted(row):
    """The row's sysroot packages, as package:arch."""
    return [f"{package}:{row['debarch']}" for package in row.get("sysroot", [])]


def newest(row):
    """The newest version of each sysroot package of ROW, in order."""
    found = []
    for package in wanted(row):
        _, candidate = apt_lists.versions(package)
        if candidate == apt_lists.NONE:
            fail(f"nimi: the apt lists hold no {package}, which the sysroot of {row['target']} is"
                 f" made of: `cmake -D ONLY={row['target']} -P cmake/setup.cmake` adds its"
                 " architecture and updates them")
        found.append(candidate)
    return found


def folder(row, versions, cache):
    """Where the sysroot of these versions lies: named by a hash of the
    packages' file names."""
    names = [f"{cache}/debs/" + f"{package}_{version}_{row['debarch']}.deb".replace(":", "%3a")
             for package, version in zip(row["sysroot"], versions)]
    # Format 2: the dpkg database records each .deb's SHA-256.
    key = hashlib.sha256(";".join(names + ["2"]).encode()).hexdigest()[:16]
    return os.path.join(cache, "sysroot", f"{row['target']}-{key}")


def _cached(candidate, debs):
    """The .deb of CANDIDATE in DEBS, where a file there has the size and
    SHA-256 that the signed lists give it (python3-apt's own check compares
    every hash it computes with the two the lists give, and so fetches
    again every time)."""
    path = os.path.join(debs, os.path.basename(candidate.filename))
    if not os.path.isfile(path) or os.path.getsize(path) != candidate.size:
        return None
    with open(path, "rb") as handle:
        same = hashlib.file_digest(handle, "sha256").hexdigest() == candidate.sha256
    return path if same else None


def _fetch(packages, debs):
    """The .deb of each (package, version) in the folder DEBS, fetched by
    apt where no file there has the SHA-256 that the signed lists give."""
    import apt  # python3-apt's high-level cache, for its checked download
    import apt_pkg
    apt_pkg.config.set("APT::Sandbox::User", "root")  # the cache is the user's
    lists = apt.Cache()
    fetched = []
    for package, version in packages:
        candidate = lists[package].versions.get(version)
        if candidate is None:
            fail(f"nimi: the apt lists hold no {package} {version}")
        cached = _cached(candidate, debs)
        if cached:
            fetched.append((package, cached))
            continue
        try:
            quiet = apt.progress.base.AcquireProgress()
            fetched.append((package, candidate.fetch_binary(debs, progress=quiet)))
        except Exception as error:  # apt's own errors name the file and the reason
            fail(f"nimi: downloading {package}={version} failed: {error}")
    return fetched


def _unpack(debs, partial):
    """The .debs unpacked into PARTIAL, with a dpkg database of them."""
    os.makedirs(os.path.join(partial, "var/lib/dpkg/info"))
    status = ""
    for package, deb in debs:
        subprocess.run(["dpkg-deb", "-x", deb, partial], check=True)
        control = deb822.Deb822(subprocess.run(["dpkg-deb", "-f", deb], capture_output=True,
                                               text=True, check=True).stdout)
        record = deb822.Deb822()
        for name in control:
            record[name] = control[name]
            if name == "Package":
                record["Status"] = "install ok installed"
        with open(deb, "rb") as handle:
            record["SHA256"] = hashlib.sha256(handle.read()).hexdigest()
        status += record.dump() + "\n"
        # The files list as dpkg keeps it: "/." for the root, no ./ or trailing /.
        tarfile = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        members = subprocess.run(["tar", "-t"], stdin=tarfile.stdout, capture_output=True,
                                 text=True, check=True).stdout.splitlines()
        if tarfile.wait():
            fail(f"nimi: {deb} could not be read")
        paths = []
        for member in members:
            path = "/" + member[2:] if member.startswith("./") else member
            if len(path) > 1 and path.endswith("/"):
                path = path[:-1]
            paths.append("/." if path == "/" else path)
        with open(os.path.join(partial, f"var/lib/dpkg/info/{package}.list"), "w",
                  encoding="utf-8") as listing:
            listing.write("".join(path + "\n" for path in paths))
    # Links to absolute paths (/lib64/ld64.so.2, libm.so) made relative, so
    # that they lead into the sysroot rather than to this machine's files.
    for top, folders, files in os.walk(partial):
        for name in folders + files:
            link = os.path.join(top, name)
            if os.path.islink(link) and os.readlink(link).startswith("/"):
                target = os.path.relpath(partial + os.readlink(link), top)
                os.remove(link)
                os.symlink(target, link)
    with open(os.path.join(partial, "var/lib/dpkg/status"), "w", encoding="utf-8") as handle:
        handle.write(status)
    with open(os.path.join(partial, "var/lib/dpkg/info/format"), "w", encoding="utf-8") as handle:
        handle.write("1\n")  # files lists named <package>:<arch>.list


def make(row):
    """The sysroot of ROW, made where it is not in the cache yet."""
    versions = newest(row)
    cache = cache_folder()
    root = folder(row, versions, cache)
    if os.path.exists(os.path.join(root, "var/lib/dpkg/status")):
        return root
    # One maker at a time: builds of several trees may want it at once.
    os.makedirs(os.path.join(cache, "sysroot"), exist_ok=True)
    with open(os.path.join(cache, "sysroot", f"{row['target']}.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(root, "var/lib/dpkg/status")):
            return root
        debs = os.path.join(cache, "debs")
        os.makedirs(debs, exist_ok=True)
        fetched = _fetch(list(zip(wanted(row), versions)), debs)
        # Unpacked beside the sysroot's place, and moved there once whole.
        partial = root + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        _unpack(fetched, partial)
        shutil.rmtree(root, ignore_errors=True)
        os.rename(partial, root)
    return root


def packages(root):
    """The packages of the sysroot's dpkg database, each as (name,
    architecture, version, SHA-256 of its .deb), in dpkg's order (by name)."""
    with open(os.path.join(root, "var/lib/dpkg/status"), encoding="utf-8") as status:
        records = sorted(deb822.Deb822.iter_paragraphs(status), key=lambda r: r["Package"])
    return [(record["Package"], record["Architecture"], record["Version"], record["SHA256"])
            for record in records]


def _arguments(job):
    job.add_argument("machines", nargs="+", help="rows of machines.json")


def _run(args):
    table = machines.load()
    for machine in args.machines:
        print(make(machines.row(machine, table)))


COMMANDS = {"sysroot": (_arguments, _run)}
