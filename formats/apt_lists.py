# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""What apt's lists say of packages, through python3-apt: the installed and
the newest (candidate) version of each, and which are older than the
newest. One cache is opened per run: it reads every list, which takes
seconds where apt keeps no binary cache."""

import apt_pkg

NONE = "(none)"
_opened = {}


def cache():
    """apt's cache of this machine, opened once."""
    if "cache" not in _opened:
        apt_pkg.init()
        _opened["cache"] = apt_pkg.Cache(None)
        _opened["policy"] = apt_pkg.Policy(_opened["cache"])
        _opened["policy"].init_defaults()
    return _opened["cache"]


def _package(name):
    try:
        return cache()[name]
    except KeyError:
        return None


def versions(name):
    """The installed and candidate versions of NAME (name or name:arch),
    NONE where apt has none."""
    package = _package(name)
    if package is None:
        return NONE, NONE
    installed = package.current_ver.ver_str if package.current_ver else NONE
    candidate = _opened["policy"].get_candidate_ver(package)
    return installed, candidate.ver_str if candidate else NONE


def stale(names):
    """Of NAMES, those installed at an older version than the newest of the
    lists, as (name, installed, newest)."""
    found = []
    for name in names:
        installed, candidate = versions(name)
        if installed != NONE and installed != candidate:
            found.append((name, installed, candidate))
    return found


def _arguments(job):
    job.add_argument("packages", nargs="*", help="name or name:arch")


def _run(args):
    for name, installed, newest in stale(args.packages):
        print(f"{name} (installed {installed}, newest {newest})")


COMMANDS = {"stale": (_arguments, _run)}
