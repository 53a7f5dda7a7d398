# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Builds nimi as a Debian packager would: the Debian source package that
the release makes of the source archive (formats/debian_source.py), of
HEAD, unpacked by dpkg-source and built, in a fresh Debian 12 root made by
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from formats import changelog, debian_source, machines  # noqa: E402


def main(source, folder):
    shutil.rmtree(folder, ignore_errors=True)
    into, out = os.path.join(folder, "in"), os.path.join(folder, "out")
    os.makedirs(into)
    version = changelog.project_version(source)
    archive = os.path.join(folder, f"nimi-{version}.tar.gz")
    with open(archive, "wb") as handle:
        subprocess.run(["git", "-C", source, "archive", "--format=tar.gz", f"--prefix=nimi-{version}/", "HEAD"],
                       stdout=handle, check=True)
    epoch = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct", "HEAD"], capture_output=True,
                           text=True, check=True).stdout.strip()
    debian_source.write(archive, into, version, epoch)
    depends = debian_source.build_depends(source)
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
            f"--customize-hook=copy-in {' '.join(os.path.join(into, name) for name in sorted(os.listdir(into)))}"
            " /nimi-dh",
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
