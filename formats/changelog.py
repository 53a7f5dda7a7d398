# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""NEWS.md, the one place that says what changed, as a Debian changelog and
as an rpm %changelog; and LICENSE as a Debian copyright file's License text.

Each "## <version> (<date> [<time> UTC])" section of NEWS.md becomes an
entry, each "- " item of it a "  * " line (a "- " line for rpm), and the
item's continuation lines follow it. The newest section must be of the
project's version: a version is bumped in project() and in NEWS.md
together.

A rebuild of the same source for newer libraries (the release's REBUILD)
has an entry of its own above those, of its package version (1.5.0+b1 for
Debian, 1.5.0-2 for rpm) and dated when it was made, saying for users what
changed: the fixes of the Debian sources of what the link put into the
binary, named as Built-Using names them (their versions are Built-Using's
and the SBOM's, for they differ from machine to machine)."""

import datetime
import email.utils
import os
import re
import sys
import textwrap

from . import components, fail, read_text, write_text

HEADING = re.compile(r"## ([0-9.]+) \(([0-9-]+) ?([0-9:]*)( UTC)?\)")
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def project_version(top):
    """The project's version, which project() of TOP's CMakeLists.txt
    gives and everything else takes."""
    match = re.search(r"project\(nimi[^)]*VERSION ([0-9.]+)", read_text(os.path.join(top, "CMakeLists.txt")))
    if not match:
        fail(f"nimi: found no VERSION in the project() of {top}/CMakeLists.txt")
    return match.group(1)


def _when(date, time):
    when = datetime.datetime.fromisoformat(f"{date} {time or '00:00'}")
    return when.replace(tzinfo=datetime.timezone.utc)


def _rpm_date(when):
    return f"{DAYS[when.weekday()]} {MONTHS[when.month - 1]} {when.day:02} {when.year}"


# How an item's first line and the lines after it begin, in each form.
ITEM = {"debian": ("  * ", "    "), "rpm": ("- ", "  ")}


def debian_heading(package_version):
    """The first line of a Debian changelog entry of PACKAGE_VERSION."""
    return f"nimi ({package_version}) unstable; urgency=medium"


def _frame(form, maintainer, package_version, when):
    """What comes before an entry's items, and after them."""
    if form == "rpm":
        return f"* {_rpm_date(when)} {maintainer} - {package_version}\n", "\n"
    # RFC 5322's form, "Sun, 20 Dec 2026 04:30:00 +0000".
    return (f"{debian_heading(package_version)}\n\n",
            f"\n -- {maintainer}  {email.utils.format_datetime(when)}\n\n")


def rebuild_entry(form, maintainer, package_version, epoch, held):
    """The entry of a rebuild, PACKAGE_VERSION of FORM, made at EPOCH (an
    int), of a binary holding the parts HELD (components.Component); or,
    with HELD None, of the whole release, whose packages name their own."""
    # Said for users, the same for every machine (one changelog a version,
    # which apt shows before an upgrade): the versions, which differ from
    # machine to machine, are in each package's Built-Using and SBOM.
    said = "Rebuilt with the newest fixes Debian has for the libraries built into nimi"
    if held is None:
        said += ", which each package's Built-Using names. nimi itself is unchanged."
    elif held:
        said += f" ({', '.join(sorted({part.source for part in held}))}). nimi itself is unchanged."
    else:  # (a dynamic binary holds none)
        said = "Rebuilt; nimi itself is unchanged."
    before, after = _frame(form, maintainer, package_version,
                           datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc))
    first, more = ITEM[form]
    lines = textwrap.wrap(said, 80 - len(first), break_on_hyphens=False)
    return before + first + f"\n{more}".join(lines) + "\n" + after


def text(news, form, maintainer, version, rebuild=""):
    """The changelog of FORM (debian or rpm) from the text NEWS, each entry
    signed by MAINTAINER; VERSION is the project's. REBUILD is a rebuild's
    entry, which goes first."""
    changelog, entry, newest = rebuild, "", None
    first, more = ITEM[form]
    for line in news.split("\n"):
        heading = HEADING.fullmatch(line)
        item = re.fullmatch(r"- (.*)", line)
        continued = re.fullmatch(r"  (.*)", line)
        if heading:
            changelog += entry
            newest = newest or heading.group(1)
            package_version = f"{heading.group(1)}-1" if form == "rpm" else heading.group(1)
            before, entry = _frame(form, maintainer, package_version, _when(heading.group(2), heading.group(3)))
            changelog += before
        elif item:
            changelog += first + item.group(1) + "\n"
        elif continued and entry:
            changelog += more + continued.group(1) + "\n"
    if newest != version:
        fail(f"nimi: the newest section of NEWS.md is of version '{newest}', but project() says"
             f" {version}: add a section for {version} at its top")
    return re.sub(r"\n\n\Z", "\n", changelog + entry)


def licence_text(licence):
    """The text of LICENCE (its copyright lines left out) in Debian's layout:
    each line indented by one blank, an empty line as " "."""
    said = re.sub(r"\A.*\n(?=Permission )", "", read_text(licence), flags=re.S)
    said = re.sub(r"\n\Z", "", said).replace("\n\n", "\n.\n")
    return " " + said.replace("\n", "\n ")


def _arguments(job):
    job.add_argument("--form", choices=("debian", "rpm"), required=True)
    job.add_argument("--news", required=True)
    job.add_argument("--maintainer", required=True)
    job.add_argument("--version", required=True, help="the project's, which NEWS.md must begin with")
    job.add_argument("--out", required=True)
    job.add_argument("--rebuild-version", help="a rebuild's package version (1.5.0+b1, 1.5.0-2)")
    job.add_argument("--rebuild-epoch", type=int, help="when the rebuild was made")
    job.add_argument("--components", help="the rebuild's components.tsv")


def _run(args):
    rebuild = ""
    if args.rebuild_version:
        if args.rebuild_epoch is None or not args.components:
            fail("nimi: a rebuild's changelog takes --rebuild-epoch and --components")
        rebuild = rebuild_entry(args.form, args.maintainer, args.rebuild_version, args.rebuild_epoch,
                                components.read(args.components).parts)
    write_text(args.out, text(read_text(args.news), args.form, args.maintainer, args.version, rebuild))


COMMANDS = {"changelog": (_arguments, _run),
            "version": (lambda job: job.add_argument("top", help="the source tree"),
                        lambda args: print(project_version(args.top))),
            "licence-text": (lambda job: job.add_argument("licence"),
                             lambda args: sys.stdout.write(licence_text(args.licence)))}
