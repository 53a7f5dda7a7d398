# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""nimi's Debian source package, which `apt-get source nimi` fetches from
the APT repository: the source archive's tree with a debian/ of its own,
packed by dpkg-source as a native package, nimi_<version>.dsc and
nimi_<version>.tar.xz. Its debian/ is as short as dh allows: the cmake
build system with Debian's flags, a build linked to the system's shared
libraries, as a distribution's own package is, with its tests; the
changelog of NEWS.md and the copyright file's licence as the release's
.deb has them. Its Build-Depends are the line HACKING.md's "For
packagers" gives, so that the two cannot drift apart. Every time in it is
SOURCE_DATE_EPOCH's, so that the same source archive gives the same
bytes."""

import os
import re
import shutil
import subprocess
import tempfile

from debian import deb822

from . import changelog, fail, machines, read_text, write_text

RULES = """\
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all
%:
\tdh $@ --buildsystem=cmake

override_dh_auto_configure:
\tdh_auto_configure -- -DNIMI_STATIC=OFF -DNIMI_TESTS=ON -DNIMI_MACHINES=
"""


def build_depends(top):
    """What the build takes besides build-essential: the Build-Depends line
    of the "For packagers" section of TOP's HACKING.md."""
    section = read_text(os.path.join(top, "HACKING.md")).partition("\n## For packagers\n")[2].partition("\n## ")[0]
    found = re.search(r"^Build-Depends: (.+)$", section, re.MULTILINE)
    if not found:
        fail(f"nimi: {top}/HACKING.md's \"For packagers\" gives no Build-Depends line")
    return [entry.strip() for entry in found.group(1).split(",")]


def _paragraph(**fields):
    record = deb822.Deb822()
    for name, value in fields.items():
        record[name.replace("_", "-")] = value
    return record.dump()


def debian_folder(tree, version):
    """TREE/debian/, for the source of nimi VERSION unpacked at TREE: a
    native package, so no orig tarball."""
    project = machines.load()["project"]
    debian = os.path.join(tree, "debian")
    maintainer = project["contact"]
    os.makedirs(os.path.join(debian, "source"))
    files = {
        "source/format": "3.0 (native)\n",
        "control": _paragraph(
            Source="nimi", Section="utils", Priority="optional", Maintainer=maintainer,
            Build_Depends=", ".join(build_depends(tree)), Standards_Version="4.6.2",
            Rules_Requires_Root="no") + "\n" + _paragraph(
            Package="nimi", Architecture="any", Depends="${shlibs:Depends}, ${misc:Depends}",
            Description="\n ".join([project["summary"], *project["description"]])),
        "rules": RULES,
        "changelog": changelog.text(read_text(os.path.join(tree, "NEWS.md")), "debian", maintainer, version),
        "copyright": _paragraph(
            Format="https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
            Upstream_Name="nimi") + "\n" + _paragraph(
            Files="*", Copyright="2026 The nimi developers", License="MIT") + "\n" + _paragraph(
            License="MIT\n" + changelog.licence_text(os.path.join(tree, "LICENSE"))),
    }
    for name, text in files.items():
        write_text(os.path.join(debian, name), text)
    os.chmod(os.path.join(debian, "rules"), 0o755)


def write(archive, out, version, epoch):
    """The source package of nimi VERSION, from its source archive ARCHIVE
    (nimi-<version>/ at its top), into the folder OUT, dated EPOCH."""
    tree = f"nimi-{version}"
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["tar", "-x", "-z", "--no-same-owner", "--preserve-permissions", "-f",
                        os.path.abspath(archive), "-C", scratch, "--", tree], check=True)
        debian_folder(os.path.join(scratch, tree), version)
        # Modes as git gives them, whatever the umask and the archive: a
        # folder 755, a file 755 where it may be run and 644 otherwise.
        for folder, _, files in os.walk(os.path.join(scratch, tree)):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755 if os.stat(path).st_mode & 0o111 else 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
               "SOURCE_DATE_EPOCH": str(int(epoch))}
        made = subprocess.run(["dpkg-source", "--build", tree], cwd=scratch, env=env, capture_output=True,
                              text=True)
        if made.returncode:
            fail(f"nimi: dpkg-source could not pack nimi {version}:\n{made.stdout}{made.stderr}")
        # What dpkg-source made: the .dsc and the files it lists.
        for name in os.listdir(scratch):
            if name != tree:
                shutil.copyfile(os.path.join(scratch, name), os.path.join(out, name))


def _arguments(job):
    job.add_argument("--archive", required=True, help="the source archive, nimi-<version>.tar.gz")
    job.add_argument("--version", required=True)
    job.add_argument("--epoch", required=True)
    job.add_argument("--out", required=True, help="the folder to write the .dsc and the .tar.xz into")


COMMANDS = {"debian-source": (_arguments, lambda args: write(args.archive, args.out, args.version, args.epoch))}
