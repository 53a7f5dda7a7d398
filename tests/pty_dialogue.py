# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Runs a program on a pseudo-terminal and types at it as a person would.

    /usr/bin/python3 tests/pty_dialogue.py <steps as JSON> <program> [arguments...]

The steps are a JSON list. Before each, it waits until the program has
written nothing for a while (before the first, once it has written
something), as a person reads before typing. A step is
  "keys"             typed one key (one character) at a time;
  {"paste": "keys"}  written at once, as a paste is;
  {"early": "keys"}  typed before the program starts (first step only), as
                     keys typed ahead while a program is loading are.
The terminal is set up as Linux sets one up (stty sane iutf8). It prints one
JSON object: the terminal's whole transcript (what the program wrote and the
terminal echoed, as base64) and the exit status as a shell gives it (128
plus the signal's number for a signal).
"""
import base64
import json
import os
import pty
import select
import signal
import sys
import termios
import time

QUIET = 0.3  # seconds without output that count as "done writing"
LIMIT = 20   # seconds a step may take at most; only stops a hung program


def read_until_quiet(fd, transcript, quiet=QUIET, first_output=False):
    # With FIRST_OUTPUT, the quiet counts only once the program has written
    # something: a program slow to start has not "done writing" yet.
    deadline = time.monotonic() + LIMIT
    start = len(transcript)
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            if first_output and len(transcript) == start:
                continue
            return True
        try:
            data = os.read(fd, 65536)
        except OSError:  # the program has ended and its side closed
            return False
        if not data:
            return False
        transcript.extend(data)
    return True


def paste(fd, data, transcript):
    # In pieces, reading the echo between them, so that the echo never
    # waits on a full pseudo-terminal.
    for start in range(0, len(data), 256):
        os.write(fd, data[start:start + 256])
        read_until_quiet(fd, transcript, quiet=0.02)


def type_keys(fd, keys):
    for key in keys:  # one key at a time, as typed
        os.write(fd, key.encode("utf-8"))
        time.sleep(0.02)


steps = json.loads(sys.argv[1])
early = steps.pop(0)["early"] if steps and isinstance(steps[0], dict) and "early" in steps[0] else None
ready_r, ready_w = os.pipe()
start_r, start_w = os.pipe()
pid, fd = pty.fork()
if pid == 0:
    # As a Linux terminal is set up (stty sane iutf8): Backspace erases a
    # whole UTF-8 character, not its last byte.
    attributes = termios.tcgetattr(0)
    attributes[0] |= getattr(termios, "IUTF8", 0o40000)  # Linux's value, where Python lacks it
    termios.tcsetattr(0, termios.TCSANOW, attributes)
    # A Ctrl-C typed ahead ends the program that is to start, as a shell's
    # child that has not started yet.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.write(ready_w, b"r")
    os.read(start_r, 1)  # until the keys typed ahead are in
    os.execv(sys.argv[2], sys.argv[2:])
transcript = bytearray()
os.read(ready_r, 1)
if early is not None:
    type_keys(fd, early)
    read_until_quiet(fd, transcript)
os.write(start_w, b"s")
for number, step in enumerate(steps):
    if not read_until_quiet(fd, transcript, first_output=number == 0):
        break
    if isinstance(step, dict):
        paste(fd, step["paste"].encode("utf-8"), transcript)
        continue
    type_keys(fd, step)
while read_until_quiet(fd, transcript):
    if os.waitpid(pid, os.WNOHANG) != (0, 0):
        break
_, status = os.waitpid(pid, 0)
code = 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
print(json.dumps({"transcript": base64.b64encode(bytes(transcript)).decode(), "status": code}))
