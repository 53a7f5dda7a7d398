# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""A CycloneDX 1.5 SBOM of one nimi binary, in the conventions that
vulnerability scanners (syft, grype, Trivy, Dependency-Track) read.

nimi itself (version, licence, supplier, the machine it is for and the
SHA-256 of the binary as shipped); the Debian release its parts come from,
as a component of type operating-system (Debian 12) with the Debian
packages under it in the dependency graph, as Trivy lays out its own
SBOMs; one component per Debian binary package whose code the link put
into it (components.tsv), with its package URL (pkg:deb/debian/<package>@
<version>?arch=<arch>&distro=debian-12&upstream=<source>), its source
package and version again as the properties Trivy reads (aquasecurity:
trivy:SrcName, SrcVersion, SrcRelease, SrcEpoch), the CPE of its upstream
project at the upstream version and the licence of what was linked; where
the package is a cross package (its source is only packaging, such as
cross-toolchain-base-ports), the Debian sources its Built-Using names for
that code, as components of their own (pkg:deb/debian/glibc@2.36-8?arch=
source&distro=debian-12) that it depends on, for no advisory is filed
under the packaging's name; and the compiler that built it. Reproducible:
the time stamp is SOURCE_DATE_EPOCH's, the serial number a UUID derived
from the content.
"""

import hashlib
import json
import os
import re
import time
import uuid

from . import components, fail, write_text

AUTHOR = {"name": "The nimi developers", "email": "nimi@example.org"}
SUPPLIER = {"name": "The nimi developers", "contact": [{"email": "nimi@example.org"}]}
DEBIAN = {"name": "Debian", "url": ["https://www.debian.org/"]}
SUMMARY = "which shows three small arrays, asks for your name in Finnish and echoes it"


def _encoded(text):
    """A purl's version or qualifier value, with the characters that a
    Debian version may hold and a purl reserves percent-encoded."""
    for character in "%+:~@":
        text = text.replace(character, f"%{ord(character):02X}")
    return text


def deb_purl(name, version, arch, source, source_version):
    """A Debian binary package's URL, with the source package as upstream
    (and its version, where it is not the binary's)."""
    upstream = source if source_version == version else f"{source}@{source_version}"
    return (f"pkg:deb/debian/{name}@{_encoded(version)}?arch={arch}&distro=debian-12"
            f"&upstream={_encoded(upstream)}")


def source_purl(source, version):
    """A Debian source package's URL."""
    return f"pkg:deb/debian/{source}@{_encoded(version)}?arch=source&distro=debian-12"


def debian_release(path="/etc/debian_version"):
    """The point release of Debian 12 this machine runs (12.11), or 12."""
    try:
        with open(path, encoding="utf-8") as handle:
            said = handle.read().strip()
    except OSError:
        said = ""
    return said if re.fullmatch(r"12(\.[0-9]+)?", said) else "12"


def trivy_properties(package, version, source, source_version):
    """A Debian package's properties as Trivy writes and reads them: its
    own id and type, and its source's name, epoch, version and revision."""
    epoch, upstream, revision = re.fullmatch(r"(?:([0-9]+):)?(.*?)(?:-([^-]*))?",
                                             source_version).groups()
    said = [("PkgID", f"{package}@{version}"), ("PkgType", "debian")]
    if epoch and epoch != "0":
        said.append(("SrcEpoch", epoch))
    said.append(("SrcName", source))
    if revision:
        said.append(("SrcRelease", revision))
    said.append(("SrcVersion", upstream))
    return [{"name": f"aquasecurity:trivy:{name}", "value": value} for name, value in said]


def npm_purl(name, version):
    return f"pkg:npm/{name.replace('@', '%40')}@{version}"


def machine(row):
    """The artifact's machine, as a purl's qualifiers and as words."""
    if row.get("debarch"):
        return (f"arch={row['debarch']}",
                f"Linux on {row['cpu']} (Debian architecture {row['debarch']})")
    return f"arch={row['cpu']}&os={row['system']}", f"{row['system']} on {row['cpu']}"


def document(listing, binary, version, row, artifact=None, npm=(), debian=None):
    """The SBOM of BINARY (nimi VERSION for the machines table's ROW) as a
    dict, from the components.tsv LISTING; NPM holds (name, version,
    licence) of the npm packages that travel with it, DEBIAN the point
    release of Debian 12 (this machine's where it is not given)."""
    held = components.read(listing)
    if held.unknown:
        fail(f"nimi: no SBOM for {binary}: {held.unknown} belongs to no Debian package")
    # One component per Debian binary package, with the parts it gave.
    packages = {}
    for part in held.parts:
        entry = packages.setdefault((part.package, part.arch), {
            "part": part, "licences": [], "titles": [], "cpe": None, "carried": []})
        if part.licence not in entry["licences"]:
            entry["licences"].append(part.licence)
        for source in part.carried():
            if source not in entry["carried"]:
                entry["carried"].append(source)
        entry["titles"].append(part.title)
        cpe = components.PART[part.part].cpe
        if entry["cpe"] is None and cpe:
            entry["cpe"] = (f"cpe:2.3:a:{cpe}:{components.upstream_version(part.version)}"
                            ":*:*:*:*:*:*:*")

    metadata = {"timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(
        int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))))}
    if held.compiler:
        compiler = held.compiler
        metadata["tools"] = {"components": [{
            "type": "application", "name": compiler.package, "version": compiler.version,
            "description": "the compiler that built nimi",
            "purl": deb_purl(compiler.package, compiler.version, compiler.arch, compiler.source,
                             compiler.source_version)}]}
    metadata["authors"] = [AUTHOR]
    metadata["supplier"] = SUPPLIER
    qualifiers, words = machine(row)
    with open(binary, "rb") as handle:
        sha256 = hashlib.sha256(handle.read()).hexdigest()
    metadata["component"] = {
        "type": "application", "bom-ref": "nimi", "supplier": SUPPLIER, "name": "nimi",
        "version": version,
        "description": f"{artifact or os.path.basename(binary)}, nimi for {words}, {SUMMARY}",
        "licenses": [{"license": {"id": "MIT"}}],
        "purl": f"pkg:generic/nimi@{version}?{qualifiers}",
        "hashes": [{"alg": "SHA-256", "content": sha256}]}

    listed, under_debian, carried, sources = [], [], {}, {}
    for entry in packages.values():
        part = entry["part"]
        licences = entry["licences"]
        if len(licences) > 1:
            licences = [f"({licence})" if " " in licence else licence for licence in licences]
        purl = deb_purl(part.package, part.version, part.arch, part.source, part.source_version)
        component = {
            "type": "library", "bom-ref": purl, "supplier": DEBIAN, "name": part.package,
            "version": part.version,
            "description": f"{', '.join(entry['titles'])}, from the Debian package {part.package},"
                           f" built from the source package {part.source} {part.source_version}",
            "licenses": [{"expression": " AND ".join(licences)}]}
        if entry["cpe"]:
            component["cpe"] = entry["cpe"]
        component["purl"] = purl
        component["properties"] = trivy_properties(part.package, part.version, part.source,
                                                   part.source_version)
        listed.append(component)
        under_debian.append(purl)
        # The sources a cross package carries for these parts.
        carried[purl] = []
        for source, source_version in entry["carried"]:
            source_ref = source_purl(source, source_version)
            carried[purl].append(source_ref)
            if source_ref in sources:
                sources[source_ref]["carriers"].append(part.package)
                continue
            sources[source_ref] = {
                "type": "library", "bom-ref": source_ref, "supplier": DEBIAN, "name": source,
                "version": source_version, "carriers": [part.package],
                "licenses": component["licenses"]}
            if entry["cpe"]:
                sources[source_ref]["cpe"] = re.sub(
                    r"^(cpe:2\.3:a:[^:]+:[^:]+:)[^:]+",
                    lambda match: match.group(1) + components.upstream_version(source_version),
                    entry["cpe"])
            sources[source_ref]["purl"] = source_ref
            sources[source_ref]["properties"] = trivy_properties(source, source_version, source,
                                                                 source_version)
    for source in sources.values():
        carriers = source.pop("carriers")
        said = (f"the Debian source package {source['name']} {source['version']}, whose code the"
                f" cross package{'s' if len(carriers) > 1 else ''} {' and '.join(carriers)}"
                f" {'carry' if len(carriers) > 1 else 'carries'} (Built-Using)")
        source = {**{k: source[k] for k in ("type", "bom-ref", "supplier", "name", "version")},
                  "description": said, **source}
        listed.append(source)
    # The Debian release, above its packages.
    top = []
    if under_debian:
        listed.insert(0, {
            "type": "operating-system", "bom-ref": "debian-12", "supplier": DEBIAN,
            "name": "debian", "version": debian or debian_release(),
            "description": "Debian 12 (bookworm), the distribution of the packages listed under it",
            "properties": [{"name": "aquasecurity:trivy:Class", "value": "os-pkgs"},
                           {"name": "aquasecurity:trivy:Type", "value": "debian"}]})
        top.append("debian-12")
    # npm packages that travel with it.
    for name, npm_version, licence in npm:
        purl = npm_purl(name, npm_version)
        listed.append({
            "type": "library", "bom-ref": purl, "name": name, "version": npm_version,
            "description": f"{name} from npm, in the page beside the module",
            "licenses": [{"expression": licence}], "purl": purl})
        top.append(purl)
    dependencies = [{"ref": "nimi", "dependsOn": top}]
    if under_debian:
        dependencies.append({"ref": "debian-12", "dependsOn": under_debian})
    dependencies += [{"ref": purl, "dependsOn": carried[purl]} for purl in under_debian]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in sources]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in top[1 if under_debian else 0:]]
    return {"bomFormat": "CycloneDX", "specVersion": "1.5", "serialNumber": "@SERIAL@",
            "version": 1, "metadata": metadata, "components": listed,
            "dependencies": dependencies}


# Members whose values are written on one line: short records that read
# better whole; and lists whose items are each written on one line.
_ONE_LINE = {"authors", "supplier", "licenses", "hashes"}
_ONE_LINE_ITEMS = {"dependencies", "properties"}


def _layout(value, indent="", key=None):
    """VALUE as JSON, two spaces to a level, short records on one line."""
    if key in _ONE_LINE or key == "one-line item" or not isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False)
    inner = indent + "  "
    if isinstance(value, dict):
        members = [f"{inner}{json.dumps(k)}: {_layout(v, inner, k)}" for k, v in value.items()]
        return "{\n" + ",\n".join(members) + f"\n{indent}}}"
    item_key = "one-line item" if key in _ONE_LINE_ITEMS else None
    items = [inner + _layout(item, inner, item_key) for item in value]
    return "[\n" + ",\n".join(items) + f"\n{indent}]"


def text(sbom):
    """The SBOM's text, its serial number a name-based UUID of the rest."""
    said = _layout(sbom) + "\n"
    content = hashlib.sha256(said.encode()).hexdigest()
    serial = uuid.uuid5(uuid.NAMESPACE_URL, content)
    return said.replace("@SERIAL@", f"urn:uuid:{serial}")


def write(listing, binary, version, row, out, artifact=None, npm=()):
    write_text(out, text(document(listing, binary, version, row, artifact, npm)))
