# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The SBOM of a build's nimi, as the release makes it: valid CycloneDX 1.5
# (tests/sbom.mjs, offline), holding the binary's SHA-256 and a component
# for each source package of components.tsv; and the validator itself
# rejects a document with one licence made wrong.
#   -D NODE=<node> -D COMPONENTS=... -D BINARY=... -D VERSION=... -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/sbom.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(sbom ${DIR}/nimi.cdx.json)
nimi_write_sbom(${COMPONENTS} ${BINARY} ${VERSION} ${sbom})

execute_process(COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/sbom.mjs ${sbom}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(SEND_ERROR "${said}")
endif()

file(READ ${sbom} json)
file(SHA256 ${BINARY} sha256)
string(JSON hash GET "${json}" metadata component hashes 0 content)
if(NOT hash STREQUAL sha256)
    message(SEND_ERROR "the SBOM gives the SHA-256 ${hash}, the binary has ${sha256}")
endif()
nimi_read_components(${COMPONENTS} parts _ _)
string(JSON count LENGTH "${json}" components)
set(named "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${json}" components ${i} name)
    list(APPEND named ${name})
endforeach()
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    if(NOT component_source IN_LIST named)
        message(SEND_ERROR "the SBOM has no component for ${component_source}: ${named}")
    endif()
endforeach()

string(REPLACE "\"MIT\"" "\"Not-A-Licence\"" broken "${json}")
file(WRITE ${DIR}/broken.cdx.json "${broken}")
execute_process(COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/sbom.mjs ${DIR}/broken.cdx.json
    OUTPUT_QUIET RESULT_VARIABLE failed)
if(NOT failed)
    message(SEND_ERROR "the validator takes a document whose licence is no SPDX licence")
endif()
file(REMOVE_RECURSE ${DIR})
