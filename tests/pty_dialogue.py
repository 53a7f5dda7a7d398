# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Runs a program on a pseudo-terminal and types at it as a person would.

    /usr/bin/python3 tests/pty_dialogue.py <steps as JSON> <program> [arguments...]

The steps are a JSON list. Before each, it waits until the program waits
for input, as a person reads before typing: every key typed so far taken
by the terminal's line discipline, every process of the program's session
asleep and one of them in a read of its standard input, and all they wrote
read. A step is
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
import select
import signal
import sys
import termios
import time

LIMIT = 60  # seconds a step may take at most; only stops a hung program


class Terminal:
    """A pseudo-terminal whose slave side this process keeps open too: a
    poll of it makes the kernel's line discipline take every byte written
    to the master so far (n_tty_poll flushes the port's buffer), so that
    "every key handled" is a state to check, not a time to wait."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.transcript = bytearray()
        self.pid = None
        self.status = None

    def taken(self):
        """Lets the line discipline take what was typed, then reads what the
        terminal echoed and the program wrote."""
        select.select([self.slave], [], [], 0)
        while select.select([self.master], [], [], 0)[0]:
            data = os.read(self.master, 65536)
            if not data:
                break
            self.transcript.extend(data)

    def ended(self):
        if self.status is None:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = status
        return self.status is not None

    def waits_for_input(self):
        """Every process of the program's session asleep (S), one of them in
        a system call on its standard input (whose first argument is 0)."""
        reading = False
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as handle:
                    fields = handle.read().rsplit(")", 1)[1].split()
                if int(fields[3]) != self.pid:  # (its session)
                    continue
                if fields[0] != "S":
                    return False
                with open(f"/proc/{entry}/syscall", encoding="ascii") as handle:
                    call = handle.read().split()
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                continue  # gone meanwhile, or not a process of the session
            reading = reading or (len(call) > 1 and call[0] != "running" and int(call[1], 16) == 0)
        return reading

    def settle(self):
        """Waits until the program waits for input, or has ended; False once
        it has ended."""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            self.taken()
            if self.ended():
                self.taken()
                return False
            # The state seen twice, the line discipline flushed between:
            # a key it took meanwhile would have woken the reader.
            if self.waits_for_input():
                self.taken()
                if self.waits_for_input():
                    return True
            time.sleep(0.005)
        sys.exit(f"pty_dialogue.py: {sys.argv[2]} neither waits for input nor ends after {LIMIT} s")

    def type_keys(self, keys):
        for key in keys:  # one key at a time, as typed, each taken before the next
            os.write(self.master, key.encode("utf-8"))
            self.taken()

    def paste(self, data):
        # In pieces, reading the echo between them, so that the echo never
        # waits on a full pseudo-terminal.
        for start in range(0, len(data), 256):
            os.write(self.master, data[start:start + 256])
            self.taken()


steps = json.loads(sys.argv[1])
early = steps.pop(0)["early"] if steps and isinstance(steps[0], dict) and "early" in steps[0] else None
ready_r, ready_w = os.pipe()
start_r, start_w = os.pipe()
terminal = Terminal()
terminal.pid = os.fork()
if terminal.pid == 0:
    os.close(terminal.master)
    os.setsid()
    os.dup2(terminal.slave, 0)
    os.dup2(terminal.slave, 1)
    os.dup2(terminal.slave, 2)
    os.close(terminal.slave)
    # (The first terminal a session leader opens is its controlling one.)
    os.close(os.open(os.ttyname(0), os.O_RDWR))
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
os.read(ready_r, 1)
if early is not None:
    terminal.type_keys(early)
    terminal.taken()
os.write(start_w, b"s")
for step in steps:
    if not terminal.settle():
        break
    if isinstance(step, dict):
        terminal.paste(step["paste"].encode("utf-8"))
    else:
        terminal.type_keys(step)
if terminal.settle():
    sys.exit(f"pty_dialogue.py: {sys.argv[2]} still waits for input after the last step")
status = terminal.status
code = 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
print(json.dumps({"transcript": base64.b64encode(bytes(terminal.transcript)).decode(), "status": code}))
