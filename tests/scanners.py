# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""Reads an SBOM of nimi as two vulnerability scanners read it, and checks
that each would look every linked part up under the Debian source package
whose advisories apply to it, at the version the binary holds.

Trivy: the one component of type operating-system must be Debian 12; the
Debian packages are those under it in the dependency graph (and under
those); a package's source is its aquasecurity:trivy:SrcName property, or
its own name where there is none, at [SrcEpoch:]SrcVersion[-SrcRelease],
or its own version. grype: every pkg:deb package URL of distro
debian-<release> (machines.json's);
its source is the upstream= qualifier (name[@version]), or its own name
and version. Both must agree for every component.

Against the link's own list (components.tsv), each part must reach, by
both readings, its upstream project's Debian source (glibc for the C
library, gcc-N for GCC's, llvm-toolchain-N for LLVM's, mingw-w64 and
wasi-libc) at the version the package was built from, or, for a cross
package, the version its Built-Using names: a source that is only
packaging (cross-toolchain-base-ports, gcc-12-cross-ports, gcc-mingw-w64)
is a name under which no advisory is filed.
    /usr/bin/python3 tests/scanners.py <SBOM> <components.tsv>
"""

import json
import os
import re
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from formats import machines  # noqa: E402

# The Debian sources a part's code comes from, by the part's name.
UPSTREAM = ((r"glibc", r"glibc"), (r"libgcc|libstdc\+\+|libssp", r"gcc-[0-9]+"),
            (r"libc\+\+|libc\+\+abi|compiler-rt", r"llvm-toolchain-[0-9]+"),
            (r"mingw-w64|winpthreads|gdtoa", r"mingw-w64"), (r"wasi-libc.*", r"wasi-libc"))


def _purl(purl):
    """A pkg:deb package URL as (name, version, qualifiers)."""
    match = re.fullmatch(r"pkg:deb/debian/([^@?]+)@([^?]+)\?(.*)", purl)
    if not match:
        return None
    qualifiers = dict(urllib.parse.parse_qsl(match.group(3)))
    return (urllib.parse.unquote(match.group(1)), urllib.parse.unquote(match.group(2)),
            qualifiers)


def trivy(sbom):
    """The Debian packages Trivy finds, by bom-ref, each as (source, version),
    and what it says is wrong."""
    wrong = []
    systems = [c for c in sbom.get("components", []) if c.get("type") == "operating-system"]
    if len(systems) != 1:
        return {}, [f"{len(systems)} components of type operating-system, not one"]
    system = systems[0]
    if system.get("name") != "debian" or not re.fullmatch(r"12(\.[0-9]+)?",
                                                           system.get("version", "")):
        wrong.append(f"the operating system is {system.get('name')} {system.get('version')}")
    graph = {d["ref"]: d.get("dependsOn", []) for d in sbom.get("dependencies", [])}
    by_ref = {c.get("bom-ref"): c for c in sbom.get("components", [])}
    found, queue = {}, list(graph.get(system.get("bom-ref"), []))
    while queue:
        ref = queue.pop(0)
        if ref in found or ref not in by_ref:
            continue
        component = by_ref[ref]
        said = {p["name"].removeprefix("aquasecurity:trivy:"): p["value"]
                for p in component.get("properties", [])}
        name, version, _ = _purl(component.get("purl", "")) or (component["name"], "", {})
        if said.get("PkgType") != "debian":
            wrong.append(f"{ref}: PkgType {said.get('PkgType')}, not debian")
        if "SrcVersion" in said:
            version = said["SrcVersion"]
            if said.get("SrcRelease"):
                version += "-" + said["SrcRelease"]
            if said.get("SrcEpoch"):
                version = said["SrcEpoch"] + ":" + version
        found[ref] = (said.get("SrcName", component["name"]), version)
        queue += graph.get(ref, [])
    for component in sbom.get("components", []):
        if component.get("purl", "").startswith("pkg:deb/") and component["bom-ref"] not in found:
            wrong.append(f"{component['bom-ref']} is not under the operating system")
    return found, wrong


def grype(sbom):
    """The Debian packages grype finds, by bom-ref, each as (source, version),
    and what it says is wrong."""
    found, wrong = {}, []
    for component in sbom.get("components", []):
        parsed = _purl(component.get("purl", ""))
        if not parsed:
            continue
        name, version, qualifiers = parsed
        distro = f"debian-{machines.load()['debian']['release']}"
        if qualifiers.get("distro") != distro:
            wrong.append(f"{component['purl']}: not distro={distro}")
        if "upstream" in qualifiers:
            source, _, source_version = qualifiers["upstream"].partition("@")
            name, version = source, source_version or version
        found[component["bom-ref"]] = (name, version)
    return found, wrong


def _reached(ref, graph, found):
    """The sources a scanner reaches from REF: its own and those of the
    packages it depends on."""
    said = [found[ref]] if ref in found else []
    for other in graph.get(ref, []):
        said += _reached(other, graph, found)
    return said


def check(sbom, listing):
    """What is wrong with SBOM (a dict) against the lines of LISTING."""
    trivy_found, wrong = trivy(sbom)
    grype_found, grype_wrong = grype(sbom)
    wrong += grype_wrong
    for ref in sorted(set(trivy_found) | set(grype_found)):
        if trivy_found.get(ref) != grype_found.get(ref):
            wrong.append(f"{ref}: Trivy reads the source {trivy_found.get(ref)},"
                         f" grype {grype_found.get(ref)}")
    graph = {d["ref"]: d.get("dependsOn", []) for d in sbom.get("dependencies", [])}
    for line in listing:
        fields = line.split("\t")
        if line.startswith("#") or fields[0] == "compiler":
            continue
        part, package, version, arch, source_version = (fields[0], fields[2], fields[3],
                                                       fields[4], fields[6])
        pattern = next((source for parts, source in UPSTREAM if re.fullmatch(parts, part)), None)
        if pattern is None:
            wrong.append(f"{part}: no upstream source known for this part")
            continue
        want = [(name, version) for name, version in re.findall(
            r"(\S+) \(= ([^)]+)\)", fields[9] if len(fields) > 9 else "")
            if re.fullmatch(pattern, name)] or [(fields[5], source_version)]
        refs = [c["bom-ref"] for c in sbom.get("components", [])
                if c.get("name") == package and c.get("version") == version
                and f"arch={arch}" in c.get("purl", "")]
        if not refs:
            wrong.append(f"{package} {version} ({part}) is not in the SBOM")
            continue
        for scanner, found in (("Trivy", trivy_found), ("grype", grype_found)):
            reached = _reached(refs[0], graph, found)
            upstream = [(name, v) for name, v in reached if re.fullmatch(pattern, name)]
            if not upstream:
                names = " and ".join(sorted({name for name, _ in reached})) or "nothing"
                wrong.append(f"{scanner} looks {part} of {package} up only under {names}, a name"
                             f" under which no advisory for it is filed")
            elif sorted(upstream) != sorted(want):
                wrong.append(f"{scanner} looks {part} of {package} up as {upstream}, not {want}")
    return wrong


def main(sbom_path, listing_path):
    with open(sbom_path, encoding="utf-8") as handle:
        sbom = json.load(handle)
    with open(listing_path, encoding="utf-8") as handle:
        listing = handle.read().splitlines()
    wrong = check(sbom, listing)
    for line in wrong:
        print(f"{sbom_path}: {line}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
