# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# What is installed beside the program on a Unix system: the manual page and
# the changelog, both compressed as Debian wants them, and the copyright file.
# The changelog is made from NEWS.md, the copyright file from LICENSE, so that
# each text is written once.
find_program(NIMI_GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/LICENSE)

# "Sun, 20 Dec 2026 04:30:00 +0000" for the date "2026-12-20" and the time
# "04:30" (UTC; midnight where it is empty).
function(nimi_changelog_date iso time out)
    string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ "${iso}")
    set(year ${CMAKE_MATCH_1})
    set(y ${year})
    set(m ${CMAKE_MATCH_2})
    set(d ${CMAKE_MATCH_3})
    set(shifts 0 3 2 5 0 3 5 1 4 6 2 4)
    set(days Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    math(EXPR month_index "${m} - 1")
    list(GET months ${month_index} month)
    # The day of the week, by Sakamoto's method (0 is Sunday).
    list(GET shifts ${month_index} shift)
    if(m LESS 3)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${shift} + ${d}) % 7")
    list(GET days ${weekday} day)
    if(NOT time)
        set(time 00:00)
    endif()
    set(${out} "${day}, ${d} ${month} ${year} ${time}:00 +0000" PARENT_SCOPE)
endfunction()

# The Debian changelog: each "## <version> (<date> [<time> UTC])" section of NEWS.md
# becomes an entry, each "- " item of it a "  * " line.
file(READ ${PROJECT_SOURCE_DIR}/NEWS.md news)
string(REPLACE ";" "<semicolon>" news "${news}") # kept whole by the list below
string(REPLACE "\n" ";" news "${news}")
set(changelog "")
set(entry "")
foreach(line IN LISTS news)
    if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+) ?([0-9:]*)( UTC)?\\)$")
        string(APPEND changelog "${entry}")
        nimi_changelog_date("${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" date)
        string(APPEND changelog "nimi (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
        set(entry "\n -- ${NIMI_MAINTAINER}  ${date}\n\n")
    elseif(line MATCHES "^- (.*)")
        string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)" AND entry)
        string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}${entry}")
string(REPLACE "<semicolon>" ";" changelog "${changelog}")
file(WRITE ${PROJECT_BINARY_DIR}/changelog "${changelog}")

# The copyright file takes the licence text from LICENSE, in Debian's layout:
# each line indented by one blank, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence "${licence}")
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " NIMI_LICENCE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in copyright @ONLY)

configure_file(${PROJECT_SOURCE_DIR}/man/nimi.1.in nimi.1 @ONLY)

# gzip -9n: the best compression, and no name or time stamp in the header.
add_custom_command(
    OUTPUT nimi.1.gz changelog.gz
    COMMAND ${NIMI_GZIP} -9nkf nimi.1 changelog
    DEPENDS ${PROJECT_BINARY_DIR}/nimi.1 ${PROJECT_BINARY_DIR}/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
add_custom_target(nimi_docs ALL DEPENDS nimi.1.gz changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/nimi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
