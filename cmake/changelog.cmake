# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# NEWS.md, the one place that says what changed, as a Debian changelog and
# as an rpm %changelog. Each "## <version> (<date> [<time> UTC])" section
# becomes an entry, each "- " item of it a "  * " line (a "- " line for rpm).
# Stops where the newest section is not of PROJECT_VERSION: a version is
# bumped in project() and in NEWS.md together. And LICENSE as a Debian
# copyright file's License: text.
find_program(NIMI_DATE date REQUIRED)

# The licence text of the file LICENCE (its copyright lines left out) in
# Debian's layout, each line indented by one blank and an empty line as
# " .", in OUT.
function(nimi_debian_licence_text licence out)
    file(READ ${licence} text)
    string(REGEX REPLACE "^.*\n(Permission )" "\\1" text "${text}")
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text " ${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# NEWS as the changelog text of FORMAT (debian or rpm), in OUT; MAINTAINER
# signs each entry.
function(nimi_changelog format news maintainer out)
    file(READ ${news} text)
    string(REPLACE ";" "<semicolon>" text "${text}") # kept whole by the list below
    string(REPLACE "\n" ";" text "${text}")
    set(changelog "")
    set(entry "")
    set(newest "")
    foreach(line IN LISTS text)
        if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+) ?([0-9:]*)( UTC)?\\)$")
            string(APPEND changelog "${entry}")
            if(NOT newest)
                set(newest ${CMAKE_MATCH_1})
            endif()
            set(version ${CMAKE_MATCH_1})
            # Debian's changelog takes RFC 5322's form, "Sun, 20 Dec 2026 04:30:00 +0000";
            # rpm's "Sun Dec 20 2026".
            set(form -R)
            if(format STREQUAL rpm)
                set(form "+%a %b %d %Y")
            endif()
            execute_process(COMMAND ${NIMI_DATE} -u ${form} -d "${CMAKE_MATCH_2} ${CMAKE_MATCH_3}"
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            if(format STREQUAL rpm)
                string(APPEND changelog "* ${date} ${maintainer} - ${version}-1\n")
                set(entry "\n")
            else()
                string(APPEND changelog "nimi (${version}) unstable; urgency=medium\n\n")
                set(entry "\n -- ${maintainer}  ${date}\n\n")
            endif()
        elseif(line MATCHES "^- (.*)")
            if(format STREQUAL rpm)
                string(APPEND changelog "- ${CMAKE_MATCH_1}\n")
            else()
                string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
            endif()
        elseif(line MATCHES "^  (.*)" AND entry)
            if(format STREQUAL rpm)
                string(APPEND changelog "  ${CMAKE_MATCH_1}\n")
            else()
                string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
            endif()
        endif()
    endforeach()
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "nimi: the newest section of ${news} is of version '${newest}', but"
            " project() says ${PROJECT_VERSION}: add a section for ${PROJECT_VERSION} at its top")
    endif()
    string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}${entry}")
    string(REPLACE "<semicolon>" ";" changelog "${changelog}")
    set(${out} "${changelog}" PARENT_SCOPE)
endfunction()
