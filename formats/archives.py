# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The Windows zip, made the one way that the release makes it and the
rebuild makes it again: the members of one folder sorted, modes 0644 (the
folder and each .exe 0755), every time SOURCE_DATE_EPOCH, and Info-ZIP's zip
with no extra attributes (-X), at UTC, for zip stores local times."""

import os
import subprocess


def write_zip(parent, name, epoch, out):
    """OUT, the zip of the folder NAME in PARENT, dated EPOCH."""
    folder = os.path.join(parent, name)
    members = sorted(f"{name}/{entry}" for entry in os.listdir(folder))
    for member in members:
        path = os.path.join(parent, member)
        os.chmod(path, 0o755 if member.endswith(".exe") else 0o644)
        os.utime(path, (epoch, epoch))
    os.chmod(folder, 0o755)
    os.utime(folder, (epoch, epoch))
    if os.path.lexists(out):
        os.remove(out)  # zip would add to it
    subprocess.run(["zip", "-X", "-9", "-q", out, f"{name}/", *members], cwd=parent,
                   env={**os.environ, "TZ": "UTC"}, check=True)


def _arguments(job):
    job.add_argument("--parent", required=True)
    job.add_argument("--name", required=True, help="the folder in PARENT, the zip's one top folder")
    job.add_argument("--epoch", required=True, type=int)
    job.add_argument("--out", required=True)


COMMANDS = {"zip": (_arguments, lambda args: write_zip(args.parent, args.name, args.epoch,
                                                       os.path.abspath(args.out)))}
