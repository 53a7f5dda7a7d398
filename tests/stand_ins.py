# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The benchmark's stand-ins for nimi write what nimi writes, byte for byte:
the floor (bench/floor.c, built here as C by the compiler CC) for the reply
"abc", and the shell script (bench/dialogue.sh) for replies of a word on the
first line; so that a change of nimi's screen that leaves them behind
fails here.

    /usr/bin/python3 tests/stand_ins.py <nimi> <top> <cc>
"""
import os
import subprocess
import sys
import tempfile

nimi, top, cc = sys.argv[1:]
faults = []


def output(command, reply):
    return subprocess.run(command, input=reply, capture_output=True, check=True).stdout


def compare(name, got, want):
    if got != want:
        faults.append(f"{name} writes\n  {got!r}\nwhere nimi writes\n  {want!r}")


with tempfile.TemporaryDirectory() as scratch:
    floor = os.path.join(scratch, "floor")
    subprocess.run([cc, "-x", "c", "-o", floor, os.path.join(top, "bench", "floor.c")], check=True)
    compare("bench/floor.c", output([floor], b""), output([nimi], b"abc\n\n"))
# (The script reads the word from the first line alone, as these replies give it.)
for reply in (b"abc\n\n", b"Matti Meik\xc3\xa4l\xc3\xa4inen\n"):
    compare(f"bench/dialogue.sh for {reply!r}", output(["sh", os.path.join(top, "bench", "dialogue.sh")], reply),
            output([nimi], reply))
for fault in faults:
    print(f"FAIL: {fault}")
sys.exit(1 if faults else 0)
