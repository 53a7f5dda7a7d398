# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The Debian copyright file, once nimi is linked: the configured template
(packaging/copyright.in) with what the binary holds of other projects
according to components.tsv: each part with its version, licence and the
Debian source package it comes from."""

import re

from . import components, notices, read_text, write_text

# DEP-5's short names for the licences of the parts, and their License
# paragraphs: each text refers to /usr/share/common-licenses, which every
# Debian-family system has, or is given whole.
DEP5 = {
    "LGPL-2.1-or-later": ("LGPL-2.1+", """\
 The GNU C Library is free software; you can redistribute it and/or
 modify it under the terms of the GNU Lesser General Public License as
 published by the Free Software Foundation; either version 2.1 of the
 License, or (at your option) any later version.
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in "/usr/share/common-licenses/LGPL-2.1".
Comment: The licence of the GNU C Library; some of its parts carry
 BSD-style notices as well, which its Debian package's copyright file holds."""),
    components.GCC: ("GPL-3+ with GCC-3.1 exception", """\
 GCC's runtime libraries, libstdc++ and libgcc, are free software; you can
 redistribute them and/or modify them under the terms of the GNU General
 Public License as published by the Free Software Foundation; either
 version 3, or (at your option) any later version.
 .
 Under Section 7 of GPL version 3, you are granted additional permissions
 described in the GCC Runtime Library Exception, version 3.1, as published
 by the Free Software Foundation, which follows. It allows a program
 compiled with GCC, such as nimi, to be distributed under terms of its own
 choice.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".
 .
@GCC_EXCEPTION@"""),
}


def _paragraph_text(text):
    """TEXT as the continuation lines of a deb822 field: each line indented
    by one space, an empty line as " ."."""
    text = re.sub(r"\n\n+", "\n.\n", re.sub(r"\n\Z", "", text))
    return " " + text.replace("\n", "\n ")


def embedded(listing, linkage):
    """The three places of the template: the Comment on what the binary
    holds; the header's Copyright and License of the package as a whole
    (DEP-5's Files patterns name files of the source, which holds nimi's
    code alone, under Files: *); and the License paragraphs of its parts,
    the shorter first, so that a reader of a file's first lines
    (licensecheck's) meets each."""
    if linkage.startswith("static"):
        comment = ("The program usr/bin/nimi is linked statically, so that it is one\n"
                   " self-contained file. Besides nimi's own code it holds parts of the projects\n"
                   " below")
    else:
        comment = ("The program usr/bin/nimi is linked dynamically. Besides nimi's own\n"
                   " code it holds the start-up code that its toolchain gives every program,\n"
                   " from the projects below")
    comment += (", as the Debian packages of the machine that built it\n"
                " made them. Their sources are those of the Debian source packages named, at the\n"
                " versions named, which the command given fetches once apt's sources have a\n"
                " deb-src line; their licences follow.\n")
    held = components.read(listing)
    whole, paragraphs = "", []
    if held.unknown:
        comment += (f" .\n Which parts it holds could not be listed: {held.unknown}\n"
                    " belongs to no Debian package.")
    else:
        licences = ["Expat"]
        for part in held.parts:
            licence = part.licence
            if licence in DEP5:
                licence, text = DEP5[part.licence]
                if licence not in licences:
                    licences.append(licence)
                    if "@GCC_EXCEPTION@" in text:
                        exception, _ = notices.text("gcc-exception", part.package, part.source,
                                                    part.root)
                        text = text.replace("@GCC_EXCEPTION@", _paragraph_text(exception))
                    paragraphs.append(f"\nLicense: {licence}\n{text}\n")
            comment += (f" .\n {part.title}: {licence};\n"
                        f" Debian package {part.package} {part.version}, from the source package\n"
                        f" {part.source} {part.source_version}; source: {notices.source_command(part)}\n")
        # The package as a whole: nimi's code and the parts above.
        whole = ("\nCopyright: 2026 The nimi developers\n"
                 " and the holders of the parts named in the Comment above, whom their Debian\n"
                 " packages' copyright files list\n"
                 f"License: {' and '.join(licences)}\n")
    return {name: re.sub(r"\n\Z", "", value) for name, value in (
        ("NIMI_EMBEDDED", comment), ("NIMI_EMBEDDED_WHOLE", whole),
        ("NIMI_EMBEDDED_LICENCES", "".join(sorted(paragraphs, key=len))))}


def write(template, listing, linkage, out):
    text = read_text(template)
    for name, value in embedded(listing, linkage).items():
        text = text.replace(f"@{name}@", value)
    write_text(out, text)


def _arguments(job):
    job.add_argument("--template", required=True)
    job.add_argument("--components", required=True)
    job.add_argument("--linkage", required=True)
    job.add_argument("--out", required=True)


COMMANDS = {"copyright": (_arguments, lambda args: write(args.template, args.components, args.linkage,
                                                         args.out))}
