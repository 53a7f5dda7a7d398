# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Checks the command that the notices and the copyright file give to fetch
# the source of each part a binary holds (apt-get source <package>=<version>)
# against Debian's source lists: that source package at that version is in
# them. A version the archive no longer serves (riscv64's glibc 2.36-8,
# which its cross packages were built with) must be one of that source
# package's, named as its Built-Using field names it. The source lists are
# fetched into DIR with apt's own options, leaving the machine's as they are.
#   -D COMPONENTS=<components.tsv>;... -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/notices.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/lists/partial ${DIR}/cache/archives/partial ${DIR}/parts)
file(WRITE ${DIR}/sources.list
    "deb-src http://deb.debian.org/debian bookworm main\n"
    "deb-src http://deb.debian.org/debian bookworm-updates main\n"
    "deb-src http://deb.debian.org/debian-security bookworm-security main\n")
set(apt -o Dir::Etc::SourceList=${DIR}/sources.list -o Dir::Etc::SourceParts=${DIR}/parts
    -o Dir::State::Lists=${DIR}/lists -o Dir::Cache=${DIR}/cache -o APT::Sandbox::User=root)
execute_process(COMMAND apt-get ${apt} update -qq OUTPUT_VARIABLE said ERROR_VARIABLE said
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the source lists could not be fetched:\n${said}")
endif()

set(commands "")
foreach(list IN LISTS COMPONENTS)
    nimi_read_components(${list} parts _ _)
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        nimi_source_command(${component_package} ${component_source} ${component_source_version}
            ${component_root} command)
        list(APPEND commands "${command}")
        if(component_package MATCHES "-cross$")
            list(APPEND cross "${command}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES commands)
foreach(command IN LISTS commands)
    if(NOT command MATCHES "^apt-get source ([^=]+)=(.+)$")
        message(SEND_ERROR "not a command that fetches a source package: ${command}")
        continue()
    endif()
    set(source ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    execute_process(COMMAND apt-cache ${apt} showsrc ${source} OUTPUT_VARIABLE records ERROR_QUIET)
    string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${records}")
    list(TRANSFORM versions REPLACE "^\nVersion: " "")
    if(version IN_LIST versions)
        message(STATUS "${command}: served")
    elseif(versions AND command IN_LIST cross)
        message(STATUS "${command}: a version the archive no longer serves (it has ${versions})")
    else()
        message(SEND_ERROR "${command}: Debian's source lists have ${source} at ${versions}")
    endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
