# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
"""What other people's code went into a binary.

The static archives and start files its link used, found in the linker's
map, the Debian packages that own them (dpkg -S; for a file of a sysroot, in
the sysroot's own dpkg database) and their source packages and versions
(dpkg-query). One list per build, components.tsv, which the .deb's
Built-Using field, the copyright file, the notices and the SBOM all read.

components.tsv has a line per part and Debian package, fields split by tabs:
    part  licence  package  version  architecture  source  source-version  root  files
    built-using
where root is the folder the package's files lie in: / for those installed
here, or a sysroot, and built-using the package's Built-Using field (the
sources a cross package carries, such as glibc in libc6-dev-riscv64-cross);
and a last line for the compiler, of part "compiler".
Where a linked file belongs to no Debian package, it holds one line
"# unknown<TAB><file>".
"""

import dataclasses
import os
import re
import shutil
import subprocess

from . import machines


@dataclasses.dataclass(frozen=True)
class Part:
    """A part a binary may hold: what it is called, its licence as an SPDX
    expression, its upstream project as the vendor:product of a CPE (or
    None), and the texts that travel with it: common:<name> for a licence
    of /usr/share/common-licenses, copyright for the Debian copyright file
    of its package (which holds its notices), gcc-exception for the GCC
    Runtime Library Exception taken from it, file:<path> for a file of
    another package of the same source."""
    name: str
    pattern: str
    title: str
    licence: str
    cpe: str | None
    texts: tuple[str, ...]
    # The Debian source packages its code comes from, as a pattern: what a
    # cross package's Built-Using names for it.
    sources: str = ""


GCC = "GPL-3.0-or-later WITH GCC-exception-3.1"
GCC_TEXTS = ("common:GPL-3", "gcc-exception")
# LLVM's code is under Apache-2.0 with its exception; code from before its
# relicensing is under the legacy NCSA licence too (LICENSE.TXT says both).
LLVM = "Apache-2.0 WITH LLVM-exception AND NCSA"
LLVM_TEXTS = ("common:Apache-2.0", "copyright",
              f"file:/usr/lib/llvm-{machines.load()['debian']['llvm']}/build/utils/lit/LICENSE.TXT")
_MINGW = r"-w64-mingw32/lib/"
_GCC_SOURCE = r"gcc-[0-9]+"
_LLVM_SOURCE = r"llvm-toolchain-[0-9]+"
_WASI = r"/wasm32-wasi/libc\.a\("

# The parts, by the file linked: an object's path, or an archive member's as
# "archive(member)"; the first that matches is the part.
PARTS = (
    Part("winpthreads", _MINGW + r"lib(win)?pthread\.a\(",
         "winpthreads, the POSIX threads of mingw-w64", "MIT AND BSD-3-Clause",
         "mingw-w64_project:mingw-w64", ("copyright",), "mingw-w64"),
    # David M. Gay's gdtoa, and the printf that uses it, under Lucent's notice.
    Part("gdtoa", _MINGW + r"libmingwex\.a\(lib64_libmingwex_a-(dmisc|dtoa|g__fmt|g_[dfx]fmt|gdtoa"
         r"|gethex|gmisc|hd_init|hexnan|misc|qnan|smisc|strtodg|strtodnrp|strtopx|sum|ulp"
         r"|mingw_pformat)\.o\)$",
         "gdtoa, David M. Gay's number conversions in the mingw-w64 runtime", "dtoa",
         "mingw-w64_project:mingw-w64", ("copyright",), "mingw-w64"),
    Part("mingw-w64", _MINGW + r"[^/]+\.([ao]|a\(.*\))$", "the mingw-w64 runtime", "ZPL-2.1",
         "mingw-w64_project:mingw-w64", ("copyright",), "mingw-w64"),
    # wasi-libc: musl's C library above, cloudlibc's system calls below, and
    # wasi-libc's own code and dlmalloc (CC0), as its Debian copyright file
    # says of their folders; an archive member is known by its name.
    Part("wasi-libc-cloudlibc", _WASI + r"(close|errno|fdatasync|fstat|fsync|ftruncate|lseek|openat"
         r"|poll|pread|preadv|pwrite|pwritev|read|readv|sched_yield|write|writev|clock_gettime"
         r"|nanosleep|getentropy)\.o\)$",
         "wasi-libc's system calls, from cloudlibc", "BSD-2-Clause", None, ("copyright",),
         "wasi-libc"),
    Part("wasi-libc-own", _WASI + r"(__wasilibc_[a-z_]+|__main_[a-z_]+|__original_main|dlmalloc|sbrk"
         r"|abort|isatty|environ|__environ|getcwd|preopens|chdir|posix|truncate|__errno_location)"
         r"\.o\)$|/wasm32-wasi/crt1[a-z-]*\.o$",
         "wasi-libc's own start-up and system interface, and dlmalloc", "CC0-1.0", None,
         ("copyright",), "wasi-libc"),
    Part("wasi-libc", _WASI + r"|/wasm32-wasi/lib[a-z-]+\.a\(", "wasi-libc's C library, from musl",
         "MIT", None, ("copyright",), "wasi-libc"),
    # Debian's libc++.a for WASI holds libc++abi's objects too.
    Part("libc++abi", r"/libc\+\+(abi)?\.a\((cxa_[a-z_]+|private_typeinfo|stdlib_new_delete"
         r"|stdlib_typeinfo|stdlib_exception|stdlib_stdexcept|abort_message|fallback_malloc)"
         r"\.cpp\.o\)$|/libc\+\+abi\.a\(",
         "libc++abi, LLVM's C++ ABI library", LLVM, "llvm:llvm", LLVM_TEXTS, _LLVM_SOURCE),
    Part("libc++", r"/libc\+\+\.a\(", "libc++, LLVM's C++ library", LLVM, "llvm:llvm", LLVM_TEXTS,
         _LLVM_SOURCE),
    Part("compiler-rt", r"/libclang_rt\.[^/]+\.a\(", "compiler-rt, LLVM's runtime library", LLVM,
         "llvm:llvm", LLVM_TEXTS, _LLVM_SOURCE),
    Part("libstdc++", r"/lib(std|sup)c\+\+\.a\(", "libstdc++, the GNU C++ library", GCC, "gnu:gcc",
         GCC_TEXTS, _GCC_SOURCE),
    Part("libssp", r"/libssp[a-z_]*\.a\(", "libssp, GCC's stack protector library", GCC, "gnu:gcc",
         GCC_TEXTS, _GCC_SOURCE),
    Part("libgcc", r"/(libgcc(_eh)?\.a\(|libatomic\.a\(|crt(begin|end|fastmath)[^/]*\.o$)"
         r"|/gcc(-cross)?/.*/crt[in]\.o$",
         "libgcc, GCC's low-level runtime library", GCC, "gnu:gcc", GCC_TEXTS, _GCC_SOURCE),
    Part("glibc", r"/(lib[a-z_]+\.a\(|[a-zA-Z]*crt[1in]\.o$)", "the GNU C Library (glibc)",
         "LGPL-2.1-or-later", "gnu:glibc", ("common:LGPL-2.1", "copyright"), "glibc"),
)
UNKNOWN = Part("unknown", "", "a part nimi's table does not know", "NOASSERTION", None, ())
PART = {part.name: part for part in PARTS + (UNKNOWN,)}


def part_of(entry):
    """The part of a linked file or archive member: the first that matches."""
    for part in PARTS:
        if re.search(part.pattern, entry):
            return part
    return UNKNOWN


def upstream_version(version):
    """The upstream version of a Debian version, without its epoch and its
    Debian revision (2.36-9+deb12u15 and 2.36-8cross1 give 2.36, 1:14.0.6-12
    gives 14.0.6)."""
    version = re.sub(r"^[0-9]+:", "", version)
    return re.sub(r"-[^-]*$", "", version)


@dataclasses.dataclass(frozen=True)
class Component:
    """One line of components.tsv."""
    part: str
    licence: str
    package: str
    version: str
    arch: str
    source: str
    source_version: str
    root: str
    files: tuple[str, ...]
    built_using: str = ""

    @property
    def title(self):
        return PART[self.part].title

    def carried(self):
        """The Debian sources of this part's code that the package names in
        its Built-Using, as (source, version): where the package is a cross
        package, the sources its code really comes from."""
        pattern = PART[self.part].sources
        found = []
        for entry in filter(None, (e.strip() for e in self.built_using.split(","))):
            match = re.fullmatch(r"(\S+) \(= (\S+)\)", entry)
            if match and pattern and re.fullmatch(pattern, match.group(1)):
                found.append((match.group(1), match.group(2)))
        return found


@dataclasses.dataclass
class Components:
    """components.tsv read: the parts, the compiler (or None), and the file
    that belongs to no package (or None)."""
    parts: list[Component]
    compiler: Component | None
    unknown: str | None


def read(path):
    parts, compiler, unknown = [], None, None
    with open(path, encoding="utf-8") as listing:
        for line in listing.read().splitlines():
            if line.startswith("# unknown\t"):
                unknown = line.split("\t", 1)[1]
                continue
            fields = line.split("\t")
            files = tuple(fields[8].split(" ")) if len(fields) > 8 else ()
            component = Component(*fields[:8], files, fields[9] if len(fields) > 9 else "")
            if component.part == "compiler":
                compiler = component
            else:
                parts.append(component)
    return Components(parts, compiler, unknown)


# The files the link used from outside the build: each archive member it
# took, as "archive(member)", and each object file it loaded (start files
# such as crt1.o). GNU ld's map lists the members as "archive(member)" lines
# and the objects as "LOAD object"; lld's (wasm-ld) names both before the
# sections they gave.
_MAP_LINE = re.compile(r"^(/[^(]+\.a\(|LOAD /.*\.o$)| (/[^ (:]+\.a\(|/[^ (:]+\.o:\()")
_LINKED = (re.compile(r"^LOAD (/.*\.o)$()"), re.compile(r"^(/[^(]+\.a)\(([^)]+)\)"),
           re.compile(r" (/[^ (:]+\.a)\(([^)]+)\)"), re.compile(r" (/[^ (:]+\.o):\(()"))


def _inside(folder, path):
    folder = os.path.normpath(folder)
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def linked_files(map_text, build):
    """The files of the map from outside the folder BUILD, sorted."""
    found = set()
    real = {}
    for line in map_text.splitlines():
        if not _MAP_LINE.search(line):
            continue
        for pattern in _LINKED:
            match = pattern.search(line)
            if match:
                linked, member = match.group(1), match.group(2)
                if linked not in real:
                    real[linked] = os.path.realpath(linked)
                if not _inside(build, real[linked]):
                    found.add(real[linked] + (f"({member})" if member else ""))
                break
    return sorted(found)


def owner_of(path, sysroot=None):
    """The Debian package that owns PATH (None where none does), as the
    fields package, version, architecture, source, source version, root and
    Built-Using.
    A file of the sysroot is looked up in the sysroot's dpkg database."""
    root, query = "/", ["dpkg-query"]
    if sysroot and _inside(sysroot, os.path.normpath(path)):
        root = sysroot
        query += [f"--admindir={sysroot}/var/lib/dpkg"]
        path = "/" + os.path.relpath(path, sysroot)
    said = subprocess.run(query + ["-S", path], capture_output=True, text=True)
    match = re.match(r"([^:, ]+(:[a-z0-9]+)?): ", said.stdout)
    if said.returncode or not match:
        return None
    fields = subprocess.run(
        query + ["-W", "-f=${Package}|${Version}|${Architecture}|${source:Package}|${source:Version}|"
                 + root + "|${Built-Using}", match.group(1)], capture_output=True, text=True, check=True).stdout
    return fields.split("|")


def listing(map_text, build, compiler, sysroot=None, owner=owner_of):
    """The text of components.tsv for a link's map."""
    rows = {}
    owners = {}
    for entry in linked_files(map_text, build):
        path = re.sub(r"\(.*$", "", entry)
        if path not in owners:
            owners[path] = owner(path, sysroot)
        if owners[path] is None:
            return None, path
        part = part_of(entry)
        *fields, built_using = owners[path]
        key = (part.name, part.licence, *fields)
        files, _ = rows.setdefault(key, ([], built_using))
        if path not in files:
            files.append(path)
    text = "".join("\t".join(key + (" ".join(files), built_using)) + "\n"
                   for key, (files, built_using) in rows.items())
    compiler = os.path.realpath(compiler)
    fields = owner(compiler, sysroot)
    if fields:
        licence = "Apache-2.0 WITH LLVM-exception" if fields[0].startswith("clang") else "GPL-3.0-or-later"
        text += "\t".join(["compiler", licence, *fields[:6], compiler, fields[6]]) + "\n"
    return text, None


def write(map_path, out, build, compiler, sysroot=None):
    """Writes components.tsv for the link whose map is MAP_PATH."""
    if not shutil.which("dpkg-query"):
        print("nimi: no dpkg-query here: which packages the binary holds is not listed")
        text = "# unknown\t(no dpkg-query on the build machine)\n"
    else:
        with open(map_path, encoding="utf-8", errors="replace") as map_file:
            text, unknown = listing(map_file.read(), build, compiler, sysroot or None)
        if unknown:
            print(f"nimi: {unknown}, linked into the binary, belongs to no Debian package:"
                  " no list of embedded components is made (for Built-Using, the notices, the SBOM)")
            text = f"# unknown\t{unknown}\n"
    with open(out, "w", encoding="utf-8") as listing_file:
        listing_file.write(text)


def _arguments(job):
    job.add_argument("--map", required=True)
    job.add_argument("--out", required=True)
    job.add_argument("--build", required=True, help="the build folder, whose files are nimi's own")
    job.add_argument("--compiler", required=True)
    job.add_argument("--sysroot", default="")


def _print_parts(args):
    """components.tsv for CMake's readers: a line per part and the
    compiler's last, its fields split by tabs, the upstream version after the
    version: part licence package version upstream architecture source
    source-version root files."""
    held = read(args.listing)
    for entry in held.parts + ([held.compiler] if held.compiler else []):
        print("\t".join((entry.part, entry.licence, entry.package, entry.version,
                         upstream_version(entry.version), entry.arch, entry.source,
                         entry.source_version, entry.root, " ".join(entry.files))))


COMMANDS = {"components": (_arguments, lambda args: write(args.map, args.out, args.build, args.compiler,
                                                           args.sysroot)),
            "parts": (lambda job: job.add_argument("listing", help="a components.tsv"), _print_parts)}
