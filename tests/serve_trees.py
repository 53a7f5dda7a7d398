# SPDX-FileCopyrightText: 2027 The nimi developers
# SPDX-License-Identifier: MIT
"""The repository tests' server: the folder FOLDER over HTTP on
127.0.0.1, as a publisher serves its trees, in a process of its own. It
prints "port N" once it listens. A mirror that changes what it serves at
one address is a link in FOLDER: GET /.point/<link>/<tree> points it at
the tree (both plain names in FOLDER), so that a client in a root can
change it between two steps of its own, with apt's own downloader.

    /usr/bin/python3 tests/serve_trees.py <folder>

Trees (tests/apt_repository.py, tests/rpm_repository.py) use it as
served(folder), which starts it and gives the address.
"""

import contextlib
import functools
import http.server
import os
import re
import subprocess
import sys

NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) == 4 and parts[1] == ".point":
            link, tree = parts[2], parts[3]
            folder = self.directory
            if not (NAME.fullmatch(link) and NAME.fullmatch(tree) and os.path.isdir(os.path.join(folder, tree))):
                self.send_error(400, "no such link or tree")
                return
            path = os.path.join(folder, link)
            if os.path.islink(path):
                os.remove(path)
            os.symlink(tree, path)
            body = f"{link} -> {tree}\n".encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def log_message(self, *_):
        pass  # the tests show what the clients said


@contextlib.contextmanager
def served(folder):
    """FOLDER served by this script in a process of its own, until the
    block ends: gives its address, http://127.0.0.1:<port>."""
    server = subprocess.Popen([sys.executable, "-u", os.path.abspath(__file__), folder],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if not line.startswith("port "):
            raise SystemExit(f"FAIL: the repository server did not start: {line!r}")
        yield f"http://127.0.0.1:{line.split()[1]}"
    finally:
        server.terminate()
        server.wait()


def main(folder):
    handler = functools.partial(Handler, directory=os.path.abspath(folder))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        print(f"port {server.server_address[1]}", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1])
