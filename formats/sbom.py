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
<version>?arch=<arch>&distro=debian-<release>&upstream=<source>), its source
package and version again as the properties Trivy reads (aquasecurity:
trivy:SrcName, SrcVersion, SrcRelease, SrcEpoch), the CPE of its upstream
project at the upstream version and the licence of what was linked; where
the package is a cross package (its source is only packaging, such as
cross-toolchain-base-ports), the Debian sources its Built-Using names for
that code, as components of their own (pkg:deb/debian/glibc@2.36-8?arch=
source&distro=debian-<release>) that it depends on, for no advisory is filed
under the packaging's name; and the compiler that built it. Reproducible:
the time stamp is SOURCE_DATE_EPOCH's, the serial number a UUID derived
from the content.
"""

import base64
import hashlib
import json
import os
import re
import time
import uuid

from . import components, fail, machines, write_text

DEBIAN = {"name": "Debian", "url": ["https://www.debian.org/"]}
# The Debian release the packages come from (machines.json), and its name
# as a package URL's distro and the operating system's bom-ref.
DEBIAN_RELEASE = machines.load()["debian"]
DISTRO = f"debian-{DEBIAN_RELEASE['release']}"
SUMMARY = f"which {machines.load()['project']['does']}"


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
    return (f"pkg:deb/debian/{name}@{_encoded(version)}?arch={arch}&distro={DISTRO}"
            f"&upstream={_encoded(upstream)}")


def cpe(product, version):
    """The CPE 2.3 of the upstream PRODUCT (vendor:product) at the upstream
    version of the Debian VERSION."""
    return f"cpe:2.3:a:{product}:{components.upstream_version(version)}:*:*:*:*:*:*:*"


def source_purl(source, version):
    """A Debian source package's URL."""
    return f"pkg:deb/debian/{source}@{_encoded(version)}?arch=source&distro={DISTRO}"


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


def component(kind, ref, name, version, description, supplier=None, licenses=None, cpe=None,
              purl=None, **rest):
    """One component, its members in the order every component here has
    them; REST (properties, hashes) last. A member for every component is
    added here."""
    made = {"type": kind, "bom-ref": ref}
    if supplier is not None:
        made["supplier"] = supplier
    made.update(name=name, version=version, description=description)
    for key, value in (("licenses", licenses), ("cpe", cpe), ("purl", purl)):
        if value is not None:
            made[key] = value
    made.update(rest)
    return made


def source_component(ref, record):
    """The component of a Debian source package that cross packages carry:
    RECORD holds its name, version, the carriers, their licences and the
    upstream product (vendor:product, or None)."""
    carriers = record["carriers"]
    many = len(carriers) > 1
    return component(
        "library", ref, record["name"], record["version"],
        f"the Debian source package {record['name']} {record['version']}, whose"
        f" code the cross package{'s' if many else ''} {' and '.join(carriers)}"
        f" {'carry' if many else 'carries'} (Built-Using)",
        supplier=DEBIAN, licenses=record["licenses"],
        cpe=cpe(record["product"], record["version"]) if record["product"] else None, purl=ref,
        properties=trivy_properties(record["name"], record["version"], record["name"],
                                    record["version"]))


def npm_purl(name, version):
    return f"pkg:npm/{name.replace('@', '%40')}@{version}"


def machine(row):
    """The artifact's machine, as a purl's qualifiers and as words."""
    if row.get("debarch"):
        return (f"arch={row['debarch']}",
                f"Linux on {row['cpu']} (Debian architecture {row['debarch']})")
    return f"arch={row['cpu']}&os={row['system']}", f"{row['system']} on {row['cpu']}"


def document(listing, binary, version, row, artifact=None, npm=()):
    """The SBOM of BINARY (nimi VERSION for the machines table's ROW) as a
    dict, from the components.tsv LISTING; NPM holds (name, version,
    licence) of the npm packages that travel with it."""
    held = components.read(listing)
    if held.unknown:
        fail(f"nimi: no SBOM for {binary}: {held.unknown} belongs to no Debian package")
    # One component per Debian binary package, with the parts it gave.
    packages = {}
    for part in held.parts:
        entry = packages.setdefault((part.package, part.arch), {
            "part": part, "licences": [], "titles": [], "product": None, "carried": []})
        if part.licence not in entry["licences"]:
            entry["licences"].append(part.licence)
        for source in part.carried():
            if source not in entry["carried"]:
                entry["carried"].append(source)
        entry["titles"].append(part.title)
        if entry["product"] is None:
            entry["product"] = components.PART[part.part].cpe

    metadata = {"timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(
        int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))))}
    if held.compiler:
        compiler = held.compiler
        # The list form of CycloneDX 1.5 (still valid, though the object
        # form is newer), which Trivy before 0.49 and grype before 0.74
        # read too; they decode nothing of an SBOM whose tools are an object.
        metadata["tools"] = [{"vendor": "Debian", "name": compiler.package,
                              "version": compiler.version}]
    # Who answers for nimi, and its page where it has one (machines.json).
    project = machines.load()["project"]
    name, email = re.fullmatch(r"(.+?) <([^<>]+)>", project["contact"]).groups()
    metadata["authors"] = [{"name": name, "email": email}]
    supplier = {"name": name, "contact": [{"email": email}]}
    if project["homepage"]:
        supplier["url"] = [project["homepage"]]
    metadata["supplier"] = supplier
    qualifiers, words = machine(row)
    with open(binary, "rb") as handle:
        sha256 = hashlib.sha256(handle.read()).hexdigest()
    metadata["component"] = component(
        "application", "nimi", "nimi", version,
        f"{artifact or os.path.basename(binary)}, nimi for {words}, {SUMMARY}",
        supplier=supplier, licenses=[{"license": {"id": "MIT"}}],
        purl=f"pkg:generic/nimi@{version}?{qualifiers}",
        hashes=[{"alg": "SHA-256", "content": sha256}])

    listed, under_debian, carried, sources = [], [], {}, {}
    for entry in packages.values():
        part = entry["part"]
        licences = entry["licences"]
        if len(licences) > 1:
            licences = [f"({licence})" if " " in licence else licence for licence in licences]
        purl = deb_purl(part.package, part.version, part.arch, part.source, part.source_version)
        package = component(
            "library", purl, part.package, part.version,
            f"{', '.join(entry['titles'])}, from the Debian package {part.package},"
            f" built from the source package {part.source} {part.source_version}",
            supplier=DEBIAN, licenses=[{"expression": " AND ".join(licences)}],
            cpe=cpe(entry["product"], part.version) if entry["product"] else None, purl=purl,
            properties=trivy_properties(part.package, part.version, part.source,
                                        part.source_version))
        listed.append(package)
        under_debian.append(purl)
        # The sources a cross package carries for these parts.
        carried[purl] = [source_purl(*source) for source in entry["carried"]]
        for (source, source_version), ref in zip(entry["carried"], carried[purl]):
            record = sources.setdefault(ref, {"name": source, "version": source_version,
                                              "carriers": [], "licenses": package["licenses"],
                                              "product": entry["product"]})
            record["carriers"].append(part.package)
    listed += [source_component(ref, record) for ref, record in sources.items()]
    # The Debian release, above its packages: 12, not a point release, which
    # says what base-files the build machine has rather than what the
    # packages are (Trivy reads the major version alone).
    top, npm_refs = [], []
    if under_debian:
        listed.insert(0, component(
            "operating-system", DISTRO, "debian", DEBIAN_RELEASE["release"],
            f"Debian {DEBIAN_RELEASE['release']} ({DEBIAN_RELEASE['suite']}), the distribution of the"
            " packages listed under it",
            supplier=DEBIAN,
            properties=[{"name": "aquasecurity:trivy:Class", "value": "os-pkgs"},
                        {"name": "aquasecurity:trivy:Type", "value": "debian"}]))
        top.append(DISTRO)
    # npm packages that travel with it.
    for name, npm_version, licence, sha512 in npm:
        purl = npm_purl(name, npm_version)
        listed.append(component(
            "library", purl, name, npm_version, f"{name} from npm, in the page beside the module",
            licenses=[{"expression": licence}], purl=purl,
            **({"hashes": [{"alg": "SHA-512", "content": sha512}]} if sha512 else {})))
        npm_refs.append(purl)
    top += npm_refs
    dependencies = [{"ref": "nimi", "dependsOn": top}]
    if under_debian:
        dependencies.append({"ref": DISTRO, "dependsOn": under_debian})
    dependencies += [{"ref": purl, "dependsOn": carried[purl]} for purl in under_debian]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in sources]
    dependencies += [{"ref": ref, "dependsOn": []} for ref in npm_refs]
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


def npm_package(folder):
    """(name, version, licence, SHA-512 in hex) of the npm package installed
    in FOLDER (<top>/node_modules/<name>): the SHA-512 of its tarball, as
    the integrity of <top>/package-lock.json gives it (None where it gives
    none)."""
    with open(os.path.join(folder, "package.json"), encoding="utf-8") as handle:
        manifest = json.load(handle)
    name = manifest["name"]
    top = os.path.normpath(os.path.join(folder, *[".."] * (1 + name.count("/") + 1)))
    sha512 = None
    lock = os.path.join(top, "package-lock.json")
    if os.path.exists(lock):
        with open(lock, encoding="utf-8") as handle:
            entry = json.load(handle).get("packages", {}).get(f"node_modules/{name}", {})
        integrity = entry.get("integrity", "")
        if integrity.startswith("sha512-") and entry.get("version") == manifest["version"]:
            sha512 = base64.b64decode(integrity[len("sha512-"):]).hex()
    return name, manifest["version"], manifest["license"], sha512


def _arguments(job):
    job.add_argument("--components", required=True)
    job.add_argument("--binary", required=True)
    job.add_argument("--version", required=True)
    job.add_argument("--machine", required=True, help="its row of machines.json")
    job.add_argument("--out", required=True)
    job.add_argument("--artifact", help="what the binary is called in the release")
    job.add_argument("--npm", action="append", default=[],
                     help="the folder of an npm package that travels with it")


def _run(args):
    write(args.components, args.binary, args.version, machines.row(args.machine), args.out,
          args.artifact, [npm_package(folder) for folder in args.npm])


COMMANDS = {"sbom": (_arguments, _run)}
