# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# NEWS.md, the one place that says what changed, as a Debian changelog. Each
# "## <version> (<date> [<time> UTC])" section becomes an entry, each "- "
# item of it a "  * " line. Stops where the newest section is not of
# PROJECT_VERSION: a version is bumped in project() and in NEWS.md together.
find_program(NIMI_DATE date REQUIRED)

# NEWS as the Debian changelog text, in OUT; MAINTAINER signs each entry.
function(nimi_debian_changelog news maintainer out)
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
            # RFC 5322's form, which Debian's changelog takes: "Sun, 20 Dec 2026 04:30:00 +0000".
            execute_process(COMMAND ${NIMI_DATE} -u -R -d "${CMAKE_MATCH_2} ${CMAKE_MATCH_3}"
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND changelog "nimi (${version}) unstable; urgency=medium\n\n")
            set(entry "\n -- ${maintainer}  ${date}\n\n")
        elseif(line MATCHES "^- (.*)")
            string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  (.*)" AND entry)
            string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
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
