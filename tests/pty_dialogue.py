# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Runs a program on a pseudo-terminal and types at it as a person would.

    /usr/bin/python3 tests/pty_dialogue.py <keys as JSON> <program> [arguments...]

The keys are a JSON list of steps; before each, it waits until the program
has written nothing for a while, as a person reads before typing, and it
types a step's keys one at a time. It prints
one JSON object: the terminal's whole transcript (what the program wrote and
the terminal echoed, as base64) and the exit status as a shell gives it
(128 plus the signal's number for a signal).
"""
import base64
import json
import os
import pty
import select
import sys
import termios
import time

QUIET = 0.3  # seconds without output that count as "done writing"
LIMIT = 20   # seconds a step may take at most; only stops a hung program


def read_until_quiet(fd, transcript):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], QUIET)
        if not ready:
            return True
        try:
            data = os.read(fd, 4096)
        except OSError:  # the program has ended and its side closed
            return False
        if not data:
            return False
        transcript.extend(data)
    return True


steps = json.loads(sys.argv[1])
pid, fd = pty.fork()
if pid == 0:
    # As a Linux terminal is set up (stty sane iutf8): Backspace erases a
    # whole UTF-8 character, not its last byte.
    attributes = termios.tcgetattr(0)
    attributes[0] |= getattr(termios, "IUTF8", 0o40000)  # Linux's value, where Python lacks it
    termios.tcsetattr(0, termios.TCSANOW, attributes)
    os.execv(sys.argv[2], sys.argv[2:])
transcript = bytearray()
for step in steps:
    if not read_until_quiet(fd, transcript):
        break
    for key in step:  # one key at a time, as typed
        os.write(fd, key.encode("utf-8"))
        time.sleep(0.02)
while read_until_quiet(fd, transcript):
    if os.waitpid(pid, os.WNOHANG) != (0, 0):
        break
_, status = os.waitpid(pid, 0)
code = 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
print(json.dumps({"transcript": base64.b64encode(bytes(transcript)).decode(), "status": code}))
