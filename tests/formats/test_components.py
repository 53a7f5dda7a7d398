# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
import pytest

from formats import components

# What GNU ld's map and lld's name of the files a link used.
GNU_MAP = """\
Archive member included to satisfy reference by file (symbol)

/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)
                              /build/nimi.cpp.o (printf)
/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)
                              /build/nimi.cpp.o (std::ios_base::Init)
LOAD /usr/lib/x86_64-linux-gnu/rcrt1.o
LOAD /build/CMakeFiles/nimi.dir/src/nimi.cpp.o
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o
"""
LLD_MAP = """\
     VMA      LMA     Size Align Out     In      Symbol
       0        0      2a0     1 CODE
       5        5       3a             /usr/lib/wasm32-wasi/crt1-command.o:(_start)
      40       40      120             /usr/lib/wasm32-wasi/libc.a(write.o):(write)
      60       60      120             /build/nimi.cpp.o:(main)
"""


@pytest.mark.parametrize("text, files", [
    (GNU_MAP, ["/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o",
               "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)",
               "/usr/lib/x86_64-linux-gnu/libc.a(printf.o)",
               "/usr/lib/x86_64-linux-gnu/rcrt1.o"]),
    (LLD_MAP, ["/usr/lib/wasm32-wasi/crt1-command.o", "/usr/lib/wasm32-wasi/libc.a(write.o)"]),
], ids=["gnu-ld", "lld"])
def test_the_map_gives_the_files_from_outside_the_build(text, files):
    assert components.linked_files(text, "/build") == files


@pytest.mark.parametrize("entry, part", [
    ("/usr/lib/x86_64-linux-gnu/libc.a(printf.o)", "glibc"),
    ("/usr/lib/x86_64-linux-gnu/rcrt1.o", "glibc"),
    ("/usr/lib/gcc/x86_64-linux-gnu/12/crtn.o", "libgcc"),
    ("/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a(unwind-dw2.o)", "libgcc"),
    ("/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)", "libstdc++"),
    ("/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libssp.a(ssp.o)", "libssp"),
    ("/usr/x86_64-w64-mingw32/lib/libwinpthread.a(thread.o)", "winpthreads"),
    ("/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-mingw_pformat.o)", "gdtoa"),
    ("/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-fopen.o)", "mingw-w64"),
    ("/usr/lib/wasm32-wasi/libc.a(write.o)", "wasi-libc-cloudlibc"),
    ("/usr/lib/wasm32-wasi/libc.a(dlmalloc.o)", "wasi-libc-own"),
    ("/usr/lib/wasm32-wasi/crt1-command.o", "wasi-libc-own"),
    ("/usr/lib/wasm32-wasi/libc.a(printf.o)", "wasi-libc"),
    ("/usr/lib/llvm-14/lib/wasm32-wasi/libc++.a(cxa_exception.cpp.o)", "libc++abi"),
    ("/usr/lib/llvm-14/lib/wasm32-wasi/libc++.a(ios.cpp.o)", "libc++"),
    ("/usr/lib/llvm-14/lib/clang/14.0.6/lib/wasi/libclang_rt.builtins-wasm32.a(x.o)", "compiler-rt"),
    ("/opt/elsewhere/libfoo.so", "unknown"),
])
def test_each_file_is_the_part_the_table_names(entry, part):
    assert components.part_of(entry).name == part


def _owner(path, sysroot):
    """The packages of a small Debian system, by the folder a file is in."""
    if "gcc" in path:
        return ["libgcc-12-dev", "12.2.0-14", "amd64", "gcc-12", "12.2.0-14", "/", ""]
    if path.endswith("g++-12"):
        return ["g++-12", "12.2.0-14", "amd64", "gcc-12", "12.2.0-14", "/", ""]
    if "x86_64-linux-gnu" in path:
        return ["libc6-dev", "2.36-9", "amd64", "glibc", "2.36-9", "/", ""]
    return None


def test_the_listing_has_a_line_per_part_and_package_with_its_files():
    text, unknown = components.listing(GNU_MAP, "/build", "/opt/cross/bin/g++-12", owner=_owner)
    assert unknown is None
    assert text == (
        "libgcc\tGPL-3.0-or-later WITH GCC-exception-3.1\tlibgcc-12-dev\t12.2.0-14\tamd64\tgcc-12"
        "\t12.2.0-14\t/\t/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o\t\n"
        "libstdc++\tGPL-3.0-or-later WITH GCC-exception-3.1\tlibgcc-12-dev\t12.2.0-14\tamd64"
        "\tgcc-12\t12.2.0-14\t/\t/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a\t\n"
        "glibc\tLGPL-2.1-or-later\tlibc6-dev\t2.36-9\tamd64\tglibc\t2.36-9\t/"
        "\t/usr/lib/x86_64-linux-gnu/libc.a /usr/lib/x86_64-linux-gnu/rcrt1.o\t\n"
        "compiler\tGPL-3.0-or-later\tg++-12\t12.2.0-14\tamd64\tgcc-12\t12.2.0-14\t/\t/opt/cross/bin/g++-12"
        "\t\n")


def test_a_cross_package_keeps_its_built_using_and_gives_each_part_its_own_source():
    def cross(path, sysroot):
        if path.endswith("g++-12"):
            return _owner(path, sysroot)
        built_using = "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)"
        return ["libc6-dev-riscv64-cross", "2.36-8cross1", "all", "cross-toolchain-base-ports",
                "62", "/", built_using]
    text, _ = components.listing(GNU_MAP, "/build", "/opt/cross/bin/g++-12", owner=cross)
    written = components.Components([], None, None)
    for line in text.splitlines()[:-1]:
        fields = line.split("\t")
        written.parts.append(components.Component(*fields[:8], tuple(fields[8].split(" ")),
                                                  fields[9]))
    carried = {part.part: part.carried() for part in written.parts}
    assert carried == {"libgcc": [("gcc-12", "12.2.0-14")], "libstdc++": [("gcc-12", "12.2.0-14")],
                       "glibc": [("glibc", "2.36-8")]}


def test_a_file_of_no_package_is_named_and_lists_nothing():
    text, unknown = components.listing(GNU_MAP.replace("/usr/lib/x86_64-linux-gnu/rcrt1.o",
                                                       "/opt/rcrt1.o"), "/build", "/opt/cross/bin/g++-12",
                                       owner=_owner)
    assert (text, unknown) == (None, "/opt/rcrt1.o")


def test_the_listing_reads_back(listing):
    read = components.read(listing(
        "glibc\tLGPL-2.1-or-later\tlibc6-dev\t2.36-9\tamd64\tglibc\t2.36-9\t/\t/a.a /b.o",
        "compiler\tGPL-3.0-or-later\tg++-12\t12.2.0-14\tamd64\tgcc-12\t12.2.0-14\t/\t/usr/bin/g++"))
    assert [part.files for part in read.parts] == [("/a.a", "/b.o")]
    assert read.compiler.package == "g++-12" and read.unknown is None
    assert components.read(listing("# unknown\t/opt/x.a")).unknown == "/opt/x.a"


@pytest.mark.parametrize("version, upstream", [
    ("2.36-9+deb12u15", "2.36"), ("2.36-8cross1", "2.36"), ("1:14.0.6-12", "14.0.6"),
    ("0.0~git20220510.9886d3d-2", "0.0~git20220510.9886d3d"), ("6.1", "6.1")])
def test_upstream_versions(version, upstream):
    assert components.upstream_version(version) == upstream
