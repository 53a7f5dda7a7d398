# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""The licence texts and notices that travel with a binary in every package.

For what its link put into it (components.tsv), they are taken from the
Debian packages installed here: the texts of /usr/share/common-licenses,
and the Debian copyright file of each package that holds a part, which
carries that part's notices (for a cross build, those of its sysroot).
A missing one stops the job, naming the file.
"""

import os

from . import components, fail, machines, read_text, write_text

LICENCE_FILE = os.path.join(os.path.dirname(__file__), "..", "LICENSE")
GCC_EXCEPTION_START = "GCC RUNTIME LIBRARY EXCEPTION"
GCC_EXCEPTION_END = "requirements of the license of GCC."


def text(name, package, source, root):
    """The text NAME (common:<licence>, copyright, gcc-exception or
    file:<path>, as the table of parts gives them) for the Debian package
    PACKAGE of the source package SOURCE, whose files lie in ROOT, and its
    file name: a copyright file or another file of a package is named after
    its source package, so that each is written once."""
    copyright_file = f"{root}/usr/share/doc/{package}/copyright"
    if name.startswith("common:"):
        file, origin = name[7:], "/usr/share/common-licenses/" + name[7:]
    elif name == "copyright":
        file, origin = f"{source}.copyright", copyright_file
    elif name.startswith("file:"):
        file, origin = f"{source}.{os.path.basename(name[5:])}", name[5:]
    else:
        file, origin = "GCC-exception-3.1", copyright_file
    if not os.path.exists(origin):
        fail(f"nimi: {origin} is missing, which holds the text {file} for {package}")
    said = read_text(origin)
    if name == "gcc-exception":
        # The exception as GCC's copyright file quotes it, from its title to
        # its last sentence.
        start = said.find(GCC_EXCEPTION_START)
        end = said.find(GCC_EXCEPTION_END)
        if start < 0 or end < start:
            fail(f"nimi: {origin} does not quote the GCC Runtime Library Exception")
        said = said[start:end + len(GCC_EXCEPTION_END)] + "\n"
    return said, file


def source_command(component):
    """The command that fetches the component's source as Debian publishes
    it; for a cross package, the source it was built with, as its Built-Using
    field names it (Component.carried)."""
    source, version = component.source, component.source_version
    carried = component.carried()
    if component.package.endswith("-cross") and carried:
        source, version = carried[0]
    return f"apt-get source {source}={version}"


def write(listing, binary, folder, one_file=None, crlf=False, linkage=None):
    """Writes the notices of what BINARY (its name in the archive) holds
    according to the components.tsv LISTING: into FOLDER, NOTICES and a file
    for each text; with ONE_FILE, all of it in that one file of FOLDER, with
    CR LF line ends where CRLF is given (for Windows). LINKAGE is how the
    binary is linked (static-pie, static or dynamic; static where not given)."""
    held = components.read(listing)
    if held.unknown:
        fail(f"release: no notices for {binary}: {held.unknown} belongs to no Debian package")
    title = f"What {binary} holds besides nimi's own code"
    own = "its text below" if one_file else "see LICENSE"
    index = f"{title}\n{'=' * len(title)}\n\n"
    if linkage == "dynamic":
        # The shared libraries are the running system's; what the link put
        # into the binary itself is the start-up code.
        index += (f"{binary} is linked dynamically: the shared libraries it loads when it\n"
                  "starts (the C library, the C++ library, GCC's runtime) are the system's\n"
                  f"own. Besides nimi's own code (MIT, {own}) it holds only the start-up\n"
                  "code of the projects below that the linker put into it, as Debian's\n"
                  "packages built them.\n"
                  "Each is under the licence named, whose texts and notices follow")
    else:
        index += (f"{binary} is linked statically: besides nimi's own code (MIT, {own})\n"
                  "it holds parts of the projects below, as Debian's packages built them.\n"
                  "Each is under the licence named, whose texts and notices follow")
    index += " below.\n" if one_file else " in the\nfiles of this folder named in brackets.\n"
    first, *others = machines.deb_src()
    index += ("Each one's source is Debian's source package at the version named,\n"
              "which the command given fetches once apt's sources have a deb-src line\n"
              f"({first}, and the same for\n"
              f"{' and '.join(line.split()[2] for line in others)}).\n")
    texts = {}
    for part in held.parts:
        named = []
        for text_name in components.PART[part.part].texts:
            said, file = text(text_name, part.package, part.source, part.root)
            named.append(file)
            texts.setdefault(file, said)
        index += (f"\n- {part.title}, version {part.version}\n"
                  f"  licence: {part.licence} ({', '.join(named)})\n"
                  f"  from the Debian package {part.package} {part.version},\n"
                  f"  built from the source package {part.source} {part.source_version}\n"
                  f"  source: {source_command(part)}\n")
    if one_file:
        licence = read_text(LICENCE_FILE)
        whole = f"{index}\n\n==== LICENSE (nimi's own code) ====\n\n{licence}"
        for file, said in texts.items():
            whole += f"\n\n==== {file} ====\n\n{said}"
        if crlf:
            whole = whole.replace("\n", "\r\n")
        write_text(os.path.join(folder, one_file), whole)
    else:
        write_text(os.path.join(folder, "NOTICES"), index)
        for file, said in texts.items():
            write_text(os.path.join(folder, file), said)


def _arguments(job):
    job.add_argument("--components", required=True)
    job.add_argument("--binary", required=True, help="its name where it is shipped")
    job.add_argument("--folder", required=True)
    job.add_argument("--one-file", help="all in this one file of the folder")
    job.add_argument("--crlf", action="store_true", help="with CR LF line ends")
    job.add_argument("--linkage", default="")


COMMANDS = {"notices": (_arguments, lambda args: write(args.components, args.binary, args.folder,
                                                       args.one_file, args.crlf, args.linkage))}
