# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Builds nimi as a Debian packager would: the source archive of HEAD, with a
minimal debian/ written here (dh with the cmake build system, Debian's
flags, a dynamic build with its tests), in a fresh Debian 12 root made by
mmdebstrap (unshare mode) with only the build's packages and lintian, the
network cut off for the build. Fails unless it builds, every test passes or
skips with its reason, lintian finds no error or warning in the .deb, its
Depends come from shlibdeps, and its notices say it is linked dynamically,
with none of the static build's words.

    /usr/bin/python3 tests/debhelper.py <the repository> <a scratch folder>
"""

import os
import re
import shutil
import subprocess
import sys

from debian import deb822

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from formats import changelog, machines  # noqa: E402


def build_depends(source):
    """What the build takes besides build-essential: the Build-Depends that
    HACKING.md's "For packagers" gives, so that the two cannot drift apart."""
    with open(os.path.join(source, "HACKING.md"), encoding="utf-8") as handle:
        section = handle.read().partition("\n## For packagers\n")[2].partition("\n## ")[0]
    found = re.search(r"^Build-Depends: (.+)$", section, re.MULTILINE)
    if not found:
        sys.exit("HACKING.md's \"For packagers\" gives no Build-Depends line")
    return [entry.strip() for entry in found.group(1).split(",")]


RULES = """\
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all
%:
\tdh $@ --buildsystem=cmake

override_dh_auto_configure:
\tdh_auto_configure -- -DNIMI_STATIC=OFF -DNIMI_TESTS=ON -DNIMI_MACHINES=
"""


def paragraph(**fields):
    record = deb822.Deb822()
    for name, value in fields.items():
        record[name.replace("_", "-")] = value
    return record.dump()


def debian_folder(tree, version, project, source, depends):
    """debian/, as short as dh allows: a native package, so no orig tarball;
    the changelog and the copyright file's licence as CPack's .deb has them."""
    debian = os.path.join(tree, "debian")
    maintainer = project["contact"]
    os.makedirs(os.path.join(debian, "source"))
    files = {
        "source/format": "3.0 (native)\n",
        "control": paragraph(
            Source="nimi", Section="utils", Priority="optional", Maintainer=maintainer,
            Build_Depends=", ".join(depends), Standards_Version="4.6.2",
            Rules_Requires_Root="no") + "\n" + paragraph(
            Package="nimi", Architecture="any", Depends="${shlibs:Depends}, ${misc:Depends}",
            Description="\n ".join([project["summary"], *project["description"]])),
        "rules": RULES,
        "changelog": changelog.text(open(os.path.join(source, "NEWS.md"), encoding="utf-8").read(),
                                    "debian", maintainer, version),
        "copyright": paragraph(
            Format="https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
            Upstream_Name="nimi") + "\n" + paragraph(
            Files="*", Copyright="2026 The nimi developers", License="MIT") + "\n" + paragraph(
            License="MIT\n" + changelog.licence_text(os.path.join(source, "LICENSE"))),
    }
    for name, text in files.items():
        with open(os.path.join(debian, name), "w", encoding="utf-8") as handle:
            handle.write(text)
    os.chmod(os.path.join(debian, "rules"), 0o755)


def main(source, folder):
    shutil.rmtree(folder, ignore_errors=True)
    into, out = os.path.join(folder, "in"), os.path.join(folder, "out")
    os.makedirs(into)
    version = changelog.project_version(source)
    project = machines.load()["project"]
    tree = f"nimi-{version}"
    archive = subprocess.Popen(["git", "-C", source, "archive", "--format=tar", f"--prefix={tree}/",
                                "HEAD"], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", into], stdin=archive.stdout, check=True)
    if archive.wait():
        sys.exit("git archive failed")
    depends = build_depends(source)
    debian_folder(os.path.join(into, tree), version, project, source, depends)
    shutil.copyfile(os.path.join(HERE, "debhelper-inside.sh"), os.path.join(into, "inside.sh"))

    log = os.path.join(folder, "mmdebstrap.log")
    # The root holds those packages (debhelper provides debhelper-compat)
    # and lintian, which judges the result, and nothing else.
    packages = [re.sub(r"\s*\(.*\)$", "", entry) for entry in depends]
    includes = ["build-essential", "lintian", *("debhelper" if name == "debhelper-compat" else name
                                                for name in packages)]
    debian = machines.load()["debian"]
    with open(log, "w", encoding="utf-8") as handle:
        made = subprocess.run([
            "mmdebstrap", "--mode=unshare", "--variant=apt", f"--include={','.join(includes)}",
            '--customize-hook=mkdir -p "$1/nimi-dh"',
            f"--customize-hook=copy-in {into}/{tree} {into}/inside.sh /nimi-dh",
            '--customize-hook=chroot "$1" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin'
            f" LANG=C.UTF-8 sh /nimi-dh/inside.sh {version}",
            f"--customize-hook=sync-out /nimi-dh {out}",
            debian["suite"], "/dev/null", *debian["mirrors"]], stdout=handle,
            stderr=subprocess.STDOUT)
    if made.returncode:
        with open(log, encoding="utf-8", errors="replace") as handle:
            sys.exit(f"the root could not be made ({log}):\n" + "".join(handle.readlines()[-30:]))

    def read(name):
        with open(os.path.join(out, name), encoding="utf-8", errors="replace") as handle:
            return handle.read()
    said = read("build.log")
    if read("build.status").strip() != "0":
        sys.exit(f"dpkg-buildpackage failed ({out}/build.log):\n{said[-4000:]}")
    problems = []
    # Every test passed or skipped, each skip with its reason. (CMake's
    # skips say "skipped: <reason>", GoogleTest's the reason after
    # "Skipped"; the verbose build log shows each command too, quoted.)
    passed = re.search(r"\n[^\n]*100% tests passed, 0 tests failed out of ([0-9]+)", said)
    if not passed:
        problems.append(f"the tests did not all pass ({out}/build.log)")
    else:
        print(f"debhelper: {passed.group(1)} tests, none failed")
    reasons = []
    for skip in re.findall(r'skipped: [^\n"]*|Skipped\n[^\n]+', said):
        reason = re.sub(r"^Skipped\n", "skipped: ", skip)
        if reason not in reasons:
            reasons.append(reason)
            print(f"debhelper: {reason}")
    if "***Skipped" in said and not reasons:
        problems.append(f"{said.count('***Skipped')} tests skipped without saying why")
    if os.path.exists(os.path.join(out, "lintian.status")):
        problems.append(f"lintian finds errors or warnings in the .deb:\n{read('lintian.log')}")
    depends = read("depends.txt")
    if not re.search(r"libc6 \(>= [^)]+\)", depends) or "libstdc++6" not in depends:
        problems.append(f"the .deb's Depends does not name the libraries it loads: {depends}")
    notices = read("unpacked/usr/share/doc/nimi/NOTICES")
    if "bin/nimi is linked dynamically" not in notices or "statically" in notices:
        problems.append(f"the notices of the dynamic build say otherwise:\n{notices}")
    if problems:
        sys.exit("\n".join(problems))
    shutil.rmtree(folder)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
