# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Checks what the documents say against what they describe:

- every link between them reaches a file, and a section of it where it
  names one (as GitHub makes a heading's anchor), and none points to an
  example domain's page or address as if it were nimi's;
- every version of nimi they name is the one in CMakeLists.txt's
  project(), and every file of a release they name one that the artifact
  rules of machines.json name;
- the README's WASI runner is packaging/nimi-wasi.mjs's code;
- the README's typical run is what the program writes at a terminal, with
  the keys it names typed there.

    /usr/bin/python3 tests/documents.py <source folder> <nimi>
"""
import base64
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import artifacts, changelog, machines  # noqa: E402

DOCUMENTS = ("README.md", "HACKING.md", "RELEASING.md", "tests/README.md")
HERE = os.path.dirname(os.path.abspath(__file__))


def anchors(text):
    """The anchors GitHub gives the headings of TEXT."""
    found = set()
    for heading in re.findall(r"^#+ (.+)$", re.sub(r"```.*?```", "", text, flags=re.S), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower().replace("`", "")).replace(" ", "-")
        found.add(slug)
    return found


def check_links(source, texts):
    wrong = []
    for name in DOCUMENTS:
        prose = re.sub(r"```.*?```", "", texts[name], flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", prose):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
            if not os.path.exists(os.path.join(source, path)):
                wrong.append(f"{name} links to {target}, which is not there")
            elif anchor and anchor not in anchors(texts.get(path) or open(
                    os.path.join(source, path), encoding="utf-8").read()):
                wrong.append(f"{name} links to {target}: {path} has no such section")
    return wrong


def check_addresses(texts):
    """No document points to a page or an address that is not there: the
    example domains are for examples, and nimi has no page yet."""
    wrong = []
    for name in DOCUMENTS:
        for said in sorted(set(re.findall(r"(?:https?://|@)(?:[\w-]+\.)*example\.(?:org|com|net)[^\s)`]*",
                                          texts[name]))):
            wrong.append(f"{name} points to {said}, which is no one's")
    return wrong


def check_versions(texts, version):
    wrong = []
    for name in DOCUMENTS:
        for said in sorted(set(re.findall(r"\bnimi[-_ ]v?([0-9]+\.[0-9]+\.[0-9]+)", texts[name]))):
            if said != version:
                wrong.append(f"{name} names nimi {said}; this is nimi {version}")
    return wrong


# A file of a release as the documents name one: nimi-<version>..., with
# <placeholders> for a machine's part, ending as a release's files end.
RELEASE_FILE = re.compile(r"nimi[-_][0-9][^\s`'\")\]:,;|]*?\.(?:tar\.gz|tar\.xz|tar|deb|rpm|zip|wasm|cdx\.json"
                          r"|manifest\.json|buildinfo|dsc|NOTICES\.txt|SHA256SUMS)(?:\.asc)?(?![\w.])")


def check_artifact_names(texts, version):
    """Every file of a release that a document names is one that the
    artifact rules name, for a release or its rebuild (a signature, the
    file's name and .asc)."""
    targets = [row["target"] for row in machines.load()["machines"]]
    names = {entry["name"] for entry in artifacts.listed(targets, version, signed=True)}
    names |= {entry["name"] for entry in artifacts.listed(targets, version, f"{version}+b1", 2, signed=True,
                                                           release_version=f"{version}+b1")}
    names |= {f"{name}.asc" for name in names}
    wrong = []
    for name in DOCUMENTS:
        for said in sorted(set(RELEASE_FILE.findall(texts[name]))):
            pattern = "".join("[^/]+" if part.startswith("<") else re.escape(part)
                              for part in re.split(r"(<[^>]*>)", said))
            if not any(re.fullmatch(pattern, one) for one in names):
                wrong.append(f"{name} names the file {said}, which the artifact rules of machines.json name"
                             " for no release")
    return wrong


def check_runner(source, texts):
    """The README's WASI runner is the code of packaging/nimi-wasi.mjs, its
    comments and blank lines aside."""
    with open(os.path.join(source, "packaging", "nimi-wasi.mjs"), encoding="utf-8") as handle:
        code = [line for line in handle.read().splitlines() if line.strip() and not line.startswith("//")]
    shown = re.search(r"save it as `nimi-wasi.mjs`:\n\n```js\n(.*?)```", texts["README.md"], re.S)
    if not shown or shown.group(1).splitlines() != code:
        return ["README.md: its WASI runner is not packaging/nimi-wasi.mjs's code"]
    return []


def check_typical_run(texts, nimi):
    """The README's typical run: a shell's `$ nimi`, what the terminal then
    shows while the keys it names are typed, and the shell's next prompt."""
    readme = texts["README.md"]
    section = readme.split("\n## A typical run\n", 1)[1].split("\n## ", 1)[0]
    keys = re.search(r"You type `([^`]+)` and press Enter, then press Enter once more", section)
    screen = re.search(r"\n```\n(.*?)```\n", section, re.S)
    if not keys or not screen:
        return ["README.md's typical run no longer says the keys and the screen as this test reads them"]
    steps = [keys.group(1) + "\r", "\r"]
    ran = subprocess.run([sys.executable, os.path.join(HERE, "pty_dialogue.py"), json.dumps(steps), nimi],
                         capture_output=True, text=True, check=True)
    result = json.loads(ran.stdout)
    shown = base64.b64decode(result["transcript"]).decode("utf-8").replace("\r\n", "\n")
    expected = "$ nimi\n" + shown + "$\n"
    if screen.group(1) != expected or result["status"] != 0:
        return [f"README.md's typical run is not what nimi shows at a terminal (status"
                f" {result['status']}):\n--- README.md\n{screen.group(1)}--- nimi\n{expected}"]
    return []


def main(source, nimi):
    texts = {}
    for name in DOCUMENTS:
        with open(os.path.join(source, name), encoding="utf-8") as handle:
            texts[name] = handle.read()
    version = changelog.project_version(source)
    wrong = (check_links(source, texts) + check_addresses(texts) + check_versions(texts, version)
             + check_artifact_names(texts, version) + check_runner(source, texts) + check_typical_run(texts, nimi))
    for line in wrong:
        print(line, file=sys.stderr)
    if wrong:
        sys.exit(1)
    print("the documents' links, versions, file names, WASI runner and typical run hold")


if __name__ == "__main__":
    main(*sys.argv[1:])
