# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The jobs of the formats package, as commands:

    /usr/bin/python3 <top>/formats <job> [options]

with the jobs below (each one's --help says its options)."""

import argparse
import json
import os
import sys

# Run as a folder, Python puts the folder itself first on the path: the
# package is imported from its parent.
sys.path[0] = os.path.dirname(os.path.abspath(os.path.dirname(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree

# The jobs of every build need the standard library alone; those of the
# release import python3-apt and python3-debian where they run.
from formats import Stop, components, copyright, machines, notices, sbom  # noqa: E402


def npm_package(folder):
    """(name, version, licence) of the npm package installed in FOLDER."""
    with open(os.path.join(folder, "package.json"), encoding="utf-8") as handle:
        manifest = json.load(handle)
    return manifest["name"], manifest["version"], manifest["license"]


def main(argv):
    parser = argparse.ArgumentParser(prog="formats", description=__doc__.splitlines()[0])
    jobs = parser.add_subparsers(dest="job", required=True)

    job = jobs.add_parser("components", help="components.tsv from a link's map")
    job.add_argument("--map", required=True)
    job.add_argument("--out", required=True)
    job.add_argument("--build", required=True, help="the build folder, whose files are nimi's own")
    job.add_argument("--compiler", required=True)
    job.add_argument("--sysroot", default="")

    job = jobs.add_parser("notices", help="the notices of what a binary holds")
    job.add_argument("--components", required=True)
    job.add_argument("--binary", required=True, help="its name where it is shipped")
    job.add_argument("--folder", required=True)
    job.add_argument("--one-file", help="all in this one file of the folder")
    job.add_argument("--crlf", action="store_true", help="with CR LF line ends")
    job.add_argument("--linkage", default="")

    job = jobs.add_parser("copyright", help="the Debian copyright file")
    job.add_argument("--template", required=True)
    job.add_argument("--components", required=True)
    job.add_argument("--linkage", required=True)
    job.add_argument("--out", required=True)

    job = jobs.add_parser("built-using", help="a .deb given its Built-Using field")
    job.add_argument("--components", required=True)
    job.add_argument("debs", nargs="*")

    job = jobs.add_parser("sbom", help="the CycloneDX SBOM of a binary")
    job.add_argument("--components", required=True)
    job.add_argument("--binary", required=True)
    job.add_argument("--version", required=True)
    job.add_argument("--machine", required=True, help="its row of machines.json")
    job.add_argument("--out", required=True)
    job.add_argument("--artifact", help="what the binary is called in the release")
    job.add_argument("--npm", action="append", default=[],
                     help="the folder of an npm package that travels with it")

    job = jobs.add_parser("stale", help="the packages installed older than the apt lists' newest")
    job.add_argument("packages", nargs="*", help="name or name:arch")

    job = jobs.add_parser("sysroot", help="the sysroots of machines, made where not cached")
    job.add_argument("machines", nargs="+", help="rows of machines.json")

    job = jobs.add_parser("buildinfo", help="the release's build record")
    job.add_argument("--out", required=True)
    job.add_argument("--version", required=True)
    job.add_argument("--epoch", required=True)
    job.add_argument("--dist", required=True, help="the folder of the artifacts")
    job.add_argument("--root", action="append", default=[], help="a package the release used")
    job.add_argument("--architecture", action="append", default=[])
    job.add_argument("--sysroot", action="append", default=[])
    job.add_argument("--triple", action="append", default=[], help="a GNU triple built for")
    job.add_argument("--build-path", help="the source tree the release was built from")

    job = jobs.add_parser("programs", help="the programs that a job or a machine needs here")
    job.add_argument("name", help="a group or a row of machines.json")
    jobs.add_parser("browsers", help="the browsers the web page is tested in: name and program")

    job = jobs.add_parser("changelog", help="NEWS.md as a Debian or rpm changelog")
    job.add_argument("--form", choices=("debian", "rpm"), required=True)
    job.add_argument("--news", required=True)
    job.add_argument("--maintainer", required=True)
    job.add_argument("--version", required=True, help="the project's, which NEWS.md must begin with")
    job.add_argument("--out", required=True)
    job = jobs.add_parser("licence-text", help="LICENSE as a Debian copyright file's License text")
    job.add_argument("licence")

    job = jobs.add_parser("zip", help="the Windows zip of a folder, as the release makes it")
    job.add_argument("--parent", required=True)
    job.add_argument("--name", required=True, help="the folder in PARENT, the zip's one top folder")
    job.add_argument("--epoch", required=True, type=int)
    job.add_argument("--out", required=True)

    job = jobs.add_parser("rebuild", help="a release made again in a fresh root, and compared")
    job.add_argument("--dist", required=True, help="the release folder")
    job.add_argument("--work", required=True, help="a scratch folder")
    job.add_argument("--rebuilt", help="the out/ folder of a rebuild made before: compare alone")

    args = parser.parse_args(argv)
    if args.job == "components":
        components.write(args.map, args.out, args.build, args.compiler, args.sysroot)
    elif args.job == "notices":
        notices.write(args.components, args.binary, args.folder, args.one_file, args.crlf,
                      args.linkage)
    elif args.job == "copyright":
        copyright.write(args.template, args.components, args.linkage, args.out)
    elif args.job == "built-using":
        from formats import built_using
        for deb in args.debs:
            if deb.endswith(".deb"):
                built_using.add(deb, args.components)
    elif args.job == "sbom":
        sbom.write(args.components, args.binary, args.version, machines.row(args.machine), args.out,
                   args.artifact, [npm_package(folder) for folder in args.npm])
    elif args.job == "stale":
        from formats import apt_lists
        for name, installed, newest in apt_lists.stale(args.packages):
            print(f"{name} (installed {installed}, newest {newest})")
    elif args.job == "sysroot":
        from formats import sysroot
        table = machines.load()
        for machine in args.machines:
            print(sysroot.make(machines.row(machine, table)))
    elif args.job == "programs":
        print("\n".join(machines.programs(args.name)))
    elif args.job == "browsers":
        for name, program in machines.load()["browsers"].items():
            print(name, program)
    elif args.job == "changelog":
        from formats import changelog, read_text, write_text
        write_text(args.out, changelog.text(read_text(args.news), args.form, args.maintainer,
                                            args.version))
    elif args.job == "licence-text":
        from formats import changelog
        sys.stdout.write(changelog.licence_text(args.licence))
    elif args.job == "zip":
        from formats import archives
        archives.write_zip(args.parent, args.name, args.epoch, os.path.abspath(args.out))
    elif args.job == "rebuild":
        from formats import rebuild
        table = machines.load()
        rebuild.rebuild(os.path.abspath(args.dist), os.path.abspath(args.work),
                        args.rebuilt and os.path.abspath(args.rebuilt),
                        [machine["target"] for machine in table["machines"]], table["mirrors"])
    elif args.job == "buildinfo":
        from formats import buildinfo
        buildinfo.write(args.out, args.version, args.epoch, args.dist, args.root,
                        args.architecture, args.sysroot, args.build_path, args.triple)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Stop as stop:
        sys.exit(str(stop))
