# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The SBOM of a build's nimi, as the release makes it: valid CycloneDX 1.5
# (tests/sbom.mjs, offline), naming its supplier and its machine, holding
# the binary's SHA-256 and, for each Debian binary package of
# components.tsv, a component that scanners match: its package URL with the
# package's architecture, distro=debian-<release> and its source package, and for
# the C library and GCC's runtime a CPE of the upstream version; and read
# as Trivy and grype read it (tests/scanners.py). The validator itself
# rejects a document with one licence made wrong.
#   -D NODE=<node> -D COMPONENTS=... -D BINARY=... -D VERSION=... -D TARGET=...
#   -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
include(${top}/cmake/machines.cmake)
include(${top}/cmake/components.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(sbom ${DIR}/nimi.cdx.json)
execute_process(COMMAND ${NIMI_FORMATS} sbom --components ${COMPONENTS}
    --binary ${BINARY} --version ${VERSION} --machine ${TARGET} --out ${sbom}
    COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/sbom.mjs ${sbom}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(SEND_ERROR "${said}")
endif()

# Read as Trivy and grype read it, every part under its upstream source.
execute_process(COMMAND ${NIMI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scanners.py ${sbom} ${COMPONENTS}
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
string(JSON supplier GET "${json}" metadata supplier name)
string(JSON purl GET "${json}" metadata component purl)
if(NOT supplier STREQUAL "The nimi developers"
        OR NOT purl MATCHES "^pkg:generic/nimi@${VERSION}\\?arch=${NIMI_${TARGET}_DEBARCH}$")
    message(SEND_ERROR "the SBOM names the supplier '${supplier}' and the artifact ${purl}")
endif()

# Each package of the list, by its purl; the C library's and GCC's CPEs.
string(JSON count LENGTH "${json}" components)
math(EXPR last "${count} - 1")
set(purls "")
foreach(i RANGE ${last})
    string(JSON purl ERROR_VARIABLE no_purl GET "${json}" components ${i} purl)
    string(JSON cpe ERROR_VARIABLE no_cpe GET "${json}" components ${i} cpe)
    list(APPEND purls "${purl}")
    string(MAKE_C_IDENTIFIER "${purl}" id)
    set(cpe_${id} "${cpe}")
endforeach()
nimi_read_components(${COMPONENTS} parts _)
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    # The versions percent-encoded, as a package URL writes them.
    foreach(field version source_version)
        string(REPLACE "+" "%2B" ${field} "${component_${field}}")
        string(REPLACE ":" "%3A" ${field} "${${field}}")
        string(REPLACE "~" "%7E" ${field} "${${field}}")
    endforeach()
    set(want "pkg:deb/debian/${component_package}@${version}?arch=${component_arch}&distro=debian-${NIMI_DEBIAN_release}&upstream=${component_source}")
    if(NOT component_source_version STREQUAL component_version)
        string(APPEND want "%40${source_version}")
    endif()
    if(NOT want IN_LIST purls)
        message(SEND_ERROR "the SBOM has no component ${want}:\n${purls}")
        continue()
    endif()
    string(MAKE_C_IDENTIFIER "${want}" id)
    set(cpe_glibc "cpe:2.3:a:gnu:glibc:${component_upstream}:")
    set(cpe_libstdc++ "cpe:2.3:a:gnu:gcc:${component_upstream}:")
    set(cpe_libgcc "cpe:2.3:a:gnu:gcc:${component_upstream}:")
    if(DEFINED cpe_${component_part})
        string(FIND "${cpe_${id}}" "${cpe_${component_part}}" at)
        if(NOT at EQUAL 0)
            message(SEND_ERROR "${component_package}: the CPE '${cpe_${id}}' is not ${cpe_${component_part}}...")
        endif()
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
