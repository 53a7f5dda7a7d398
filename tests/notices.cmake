# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The notices a build's binary travels with, in one file as the zip and the
# WebAssembly module have them: nimi's own licence, every part of
# components.tsv with the texts its licence needs (the legacy NCSA licence
# of LLVM's code, winpthreads' Lockless notice where they are linked), and
# each text once.
#   -D COMPONENTS=... -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
include(${top}/cmake/machines.cmake)
include(${top}/cmake/components.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${NIMI_FORMATS} notices --components ${COMPONENTS}
    --binary nimi --folder ${DIR} --one-file NOTICES.txt COMMAND_ERROR_IS_FATAL ANY)
file(READ ${DIR}/NOTICES.txt notices)

string(REGEX MATCHALL "\n==== [^\n]+ ====\n" sections "${notices}")
set(unique ${sections})
list(REMOVE_DUPLICATES unique)
if(NOT sections STREQUAL unique)
    message(SEND_ERROR "a text is there twice: ${sections}")
endif()
file(READ ${top}/LICENSE licence)
string(FIND "${notices}" "==== LICENSE (nimi's own code) ====\n\n${licence}" at)
if(at LESS 0)
    message(SEND_ERROR "nimi's own licence is not there")
endif()

# Each part, and the text that the licence of each needs.
set(needs_NCSA "University of Illinois/NCSA")
set(needs_BSD-3-Clause "Lockless Inc.")
set(needs_dtoa "Lucent Technologies")
nimi_read_components(${COMPONENTS} parts _)
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    string(FIND "${notices}" ", version ${component_version}\n  licence: ${component_licence} (" at)
    if(at LESS 0)
        message(SEND_ERROR "the notices do not name ${component_part} at ${component_version}")
    endif()
    foreach(licence NCSA BSD-3-Clause dtoa)
        if(component_licence MATCHES "(^| )${licence}( |$)")
            string(FIND "${notices}" "${needs_${licence}}" at)
            if(at LESS 0)
                message(SEND_ERROR "${component_part} is under ${licence}, whose text is not there")
            endif()
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE ${DIR})
