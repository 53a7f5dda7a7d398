# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
import pytest

from formats import Stop, changelog, components

NEWS = """\
# News

## 1.3.0 (2026-12-20 04:30 UTC)

- One change; with a semicolon,
  and a line more.
- Another.

## 1.2.0 (2026-11-02)

- The first.
"""
MAINTAINER = "nimi developers <nimi@example.org>"


def test_news_as_a_debian_changelog():
    assert changelog.text(NEWS, "debian", MAINTAINER, "1.3.0") == """\
nimi (1.3.0) unstable; urgency=medium

  * One change; with a semicolon,
    and a line more.
  * Another.

 -- nimi developers <nimi@example.org>  Sun, 20 Dec 2026 04:30:00 +0000

nimi (1.2.0) unstable; urgency=medium

  * The first.

 -- nimi developers <nimi@example.org>  Mon, 02 Nov 2026 00:00:00 +0000
"""


def test_news_as_an_rpm_changelog():
    assert changelog.text(NEWS, "rpm", MAINTAINER, "1.3.0") == """\
* Sun Dec 20 2026 nimi developers <nimi@example.org> - 1.3.0-1
- One change; with a semicolon,
  and a line more.
- Another.

* Mon Nov 02 2026 nimi developers <nimi@example.org> - 1.2.0-1
- The first.
"""


def test_news_that_does_not_begin_with_the_version_stops():
    with pytest.raises(Stop, match="newest section of NEWS.md is of version '1.3.0'"):
        changelog.text(NEWS, "debian", MAINTAINER, "1.4.0")


def test_the_licence_in_debian_layout(tmp_path):
    licence = tmp_path / "LICENSE"
    licence.write_text("MIT License\n\nCopyright (c) 2026 X\n\nPermission is granted.\n\n"
                       "THE SOFTWARE IS PROVIDED AS IS.\n")
    assert changelog.licence_text(str(licence)) == (
        " Permission is granted.\n .\n THE SOFTWARE IS PROVIDED AS IS.")


def _part(source, version):
    return components.Component("glibc", "LGPL-2.1-or-later", "libc6-dev", version, "amd64", source,
                                version, "/", ())


HELD = [_part("glibc", "2.36-9+deb12u15"), _part("gcc-12", "12.2.0-14+deb12u1"),
        _part("gcc-12", "12.2.0-14+deb12u1")]


@pytest.mark.parametrize("form, held, expected", [
    ("debian", HELD, """\
nimi (1.3.0+b1) unstable; urgency=medium

  * Rebuilt with the newest fixes Debian has for the libraries built into nimi
    (gcc-12, glibc). nimi itself is unchanged.

 -- nimi developers <nimi@example.org>  Mon, 21 Dec 2026 14:00:00 +0000

nimi (1.3.0) unstable; urgency=medium
"""),
    ("rpm", HELD, """\
* Mon Dec 21 2026 nimi developers <nimi@example.org> - 1.3.0-2
- Rebuilt with the newest fixes Debian has for the libraries built into nimi
  (gcc-12, glibc). nimi itself is unchanged.

* Sun Dec 20 2026 nimi developers <nimi@example.org> - 1.3.0-1
"""),
    ("debian", [], """\
nimi (1.3.0+b1) unstable; urgency=medium

  * Rebuilt; nimi itself is unchanged.

 -- nimi developers <nimi@example.org>  Mon, 21 Dec 2026 14:00:00 +0000

nimi (1.3.0) unstable; urgency=medium
"""),
], ids=["debian", "rpm", "a dynamic binary"])
def test_a_rebuilds_entry_comes_first_and_names_each_source_once(form, held, expected):
    version = "1.3.0+b1" if form == "debian" else "1.3.0-2"
    entry = changelog.rebuild_entry(form, MAINTAINER, version, 1797861600, held)
    assert changelog.text(NEWS, form, MAINTAINER, "1.3.0", entry).startswith(expected)
