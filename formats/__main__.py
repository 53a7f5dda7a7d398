# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The jobs of the formats package, as commands:

    /usr/bin/python3 <top>/formats <job> [options]

with the jobs below (each one's --help says its options)."""

import argparse
import importlib
import os
import sys

# Run as a folder, Python puts the folder itself first on the path: the
# package is imported from its parent.
sys.path[0] = os.path.dirname(os.path.abspath(os.path.dirname(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree

from formats import Stop  # noqa: E402

# Each job's module registers its command (COMMANDS: the job's options and
# what it runs); it is imported for its own job alone, so that the jobs of
# every build need the standard library alone, and those of the release
# import python3-apt and python3-debian where they run.
JOBS = {
    "components": ("components", "components.tsv from a link's map"),
    "parts": ("components", "components.tsv read, for CMake: its parts and their upstream versions"),
    "notices": ("notices", "the notices of what a binary holds"),
    "copyright": ("copyright", "the Debian copyright file"),
    "debian-source": ("debian_source", "the Debian source package, from the source archive"),
    "built-using": ("built_using", "a .deb given its Built-Using field"),
    "sbom": ("sbom", "the CycloneDX SBOM of a binary"),
    "stale": ("apt_lists", "the packages installed older than the apt lists' newest"),
    "sysroot": ("sysroot", "the sysroots of machines, made where not cached"),
    "buildinfo": ("buildinfo", "the release's build record"),
    "programs": ("machines", "the programs that a job or a machine needs here"),
    "table": ("machines", "machines.json read as every job reads it: a member written twice fails"),
    "artifacts": ("artifacts", "the files a release makes, for CMake: kind, machine and name"),
    "manifest": ("artifacts", "the release's manifest, once its folder holds what it makes"),
    "newer-parts": ("artifacts", "a rebuild's machines whose binaries take a part newer than before"),
    "browsers": ("machines", "the browsers the web page is tested in: name and program"),
    "changelog": ("changelog", "NEWS.md as a Debian or rpm changelog"),
    "licence-text": ("changelog", "LICENSE as a Debian copyright file's License text"),
    "version": ("changelog", "the project's version, as project() in CMakeLists.txt gives it"),
    "zip": ("archives", "the Windows zip of a folder, as the release makes it"),
    "apt-repository": ("apt_repo", "the APT repository of the release's .deb packages, and nimi.sources"),
    "rpm-repository": ("rpm_repo", "the RPM repository of the release's .rpm packages, and nimi.repo"),
    "oci-image": ("oci", "the container image of the Linux machines' nimi, an OCI layout's tar"),
    "rebuild": ("rebuild", "a release made again in a fresh root, and compared"),
}


def main(argv):
    parser = argparse.ArgumentParser(prog="formats", description=__doc__.splitlines()[0])
    jobs = parser.add_subparsers(dest="job", required=True)
    parsers = {name: jobs.add_parser(name, help=text) for name, (_, text) in JOBS.items()}
    run = None  # (a call without a job stops in parse_args)
    if argv and argv[0] in JOBS:
        name = argv[0]
        arguments, run = importlib.import_module(f"formats.{JOBS[name][0]}").COMMANDS[name]
        arguments(parsers[name])
    run(parser.parse_args(argv))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Stop as stop:
        sys.exit(str(stop))
