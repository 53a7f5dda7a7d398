# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# A CycloneDX 1.5 SBOM of one nimi binary, in the conventions that
# vulnerability scanners (syft, grype, Trivy, Dependency-Track) read: nimi
# itself (version, licence, supplier, the machine it is for and the SHA-256
# of the binary as shipped), one component per Debian binary package whose
# code the link put into it (components.tsv), with its package URL
# (pkg:deb/debian/<package>@<version>?arch=<arch>&distro=debian-12&upstream=
# <source>), the CPE of its upstream project at the upstream version, and
# the licence of what was linked; and the compiler that built it.
# Reproducible: the time stamp is SOURCE_DATE_EPOCH's, the serial number a
# UUID derived from the content.
#   cmake -D COMPONENTS=... -D BINARY=... -D VERSION=... -D TARGET=... -D OUT=...
#       [-D ARTIFACT=...] -P cmake/sbom.cmake
# or, included, nimi_write_sbom(<components> <binary> <version> <target> <out> [ARTIFACT <name>]).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

# A Debian binary package's URL, with the source package as upstream (and
# its version, where it is not the binary's), in OUT.
function(nimi_deb_purl name version arch source source_version out)
    set(upstream ${source})
    if(NOT source_version STREQUAL version)
        string(APPEND upstream "@${source_version}")
    endif()
    foreach(field version upstream)
        string(REPLACE "%" "%25" ${field} "${${field}}")
        string(REPLACE "+" "%2B" ${field} "${${field}}")
        string(REPLACE ":" "%3A" ${field} "${${field}}")
        string(REPLACE "~" "%7E" ${field} "${${field}}")
        string(REPLACE "@" "%40" ${field} "${${field}}")
    endforeach()
    set(${out} "pkg:deb/debian/${name}@${version}?arch=${arch}&distro=debian-12&upstream=${upstream}"
        PARENT_SCOPE)
endfunction()

set(NIMI_SUPPLIER "{\"name\": \"The nimi developers\", \"contact\": [{\"email\": \"nimi@example.org\"}]}")

function(nimi_write_sbom components binary version target out)
    cmake_parse_arguments(PARSE_ARGV 5 arg "" ARTIFACT NPM)
    nimi_read_components(${components} parts compiler unknown)
    if(unknown)
        message(FATAL_ERROR "nimi: no SBOM for ${binary}: ${unknown} belongs to no Debian package")
    endif()
    # One component per Debian binary package, with the parts it gave.
    set(packages "")
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        set(key ${component_package}:${component_arch})
        string(MAKE_C_IDENTIFIER "${key}" id)
        if(NOT key IN_LIST packages)
            list(APPEND packages ${key})
            foreach(field package version arch source source_version)
                set(${id}_${field} "${component_${field}}")
            endforeach()
            set(${id}_licences "")
            set(${id}_parts "")
            set(${id}_cpe "")
        endif()
        list(APPEND ${id}_licences "${component_licence}")
        list(APPEND ${id}_parts "${NIMI_PART_${component_part}_TITLE}")
        if(NOT ${id}_cpe AND NOT NIMI_PART_${component_part}_CPE STREQUAL "-")
            nimi_upstream_version(${component_version} upstream)
            set(${id}_cpe "cpe:2.3:a:${NIMI_PART_${component_part}_CPE}:${upstream}:*:*:*:*:*:*:*")
        endif()
    endforeach()

    set(json "{\n  \"bomFormat\": \"CycloneDX\",\n  \"specVersion\": \"1.5\",\n")
    string(APPEND json "  \"serialNumber\": \"@SERIAL@\",\n  \"version\": 1,\n")
    string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC) # SOURCE_DATE_EPOCH where it is set
    string(APPEND json "  \"metadata\": {\n    \"timestamp\": \"${timestamp}\",\n")
    if(compiler)
        nimi_component_fields("${compiler}")
        nimi_deb_purl(${component_package} ${component_version} ${component_arch}
            ${component_source} ${component_source_version} purl)
        string(APPEND json "    \"tools\": {\n      \"components\": [\n        {\n"
            "          \"type\": \"application\",\n          \"name\": \"${component_package}\",\n"
            "          \"version\": \"${component_version}\",\n"
            "          \"description\": \"the compiler that built nimi\",\n"
            "          \"purl\": \"${purl}\"\n        }\n      ]\n    },\n")
    endif()
    string(APPEND json "    \"authors\": [{\"name\": \"The nimi developers\", \"email\": \"nimi@example.org\"}],\n"
        "    \"supplier\": ${NIMI_SUPPLIER},\n")

    # The artifact: its machine (Debian's name, or the processor and system)
    # and its file.
    set(system ${NIMI_${target}_SYSTEM})
    if(NIMI_${target}_DEBARCH)
        set(qualifiers "arch=${NIMI_${target}_DEBARCH}")
        set(machine "Linux on ${NIMI_${target}_CPU} (Debian architecture ${NIMI_${target}_DEBARCH})")
    else()
        set(qualifiers "arch=${NIMI_${target}_CPU}&os=${system}")
        set(machine "${system} on ${NIMI_${target}_CPU}")
    endif()
    file(SHA256 ${binary} sha256)
    get_filename_component(file ${binary} NAME)
    if(arg_ARTIFACT)
        set(file "${arg_ARTIFACT}")
    endif()
    string(APPEND json "    \"component\": {\n      \"type\": \"application\",\n"
        "      \"bom-ref\": \"nimi\",\n      \"supplier\": ${NIMI_SUPPLIER},\n"
        "      \"name\": \"nimi\",\n      \"version\": \"${version}\",\n"
        "      \"description\": \"${file}, nimi for ${machine}, which shows three small arrays, asks for your name in Finnish and echoes it\",\n"
        "      \"licenses\": [{\"license\": {\"id\": \"MIT\"}}],\n"
        "      \"purl\": \"pkg:generic/nimi@${version}?${qualifiers}\",\n"
        "      \"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${sha256}\"}]\n    }\n  },\n")

    set(entries "")
    set(refs "")
    foreach(key IN LISTS packages)
        string(MAKE_C_IDENTIFIER "${key}" id)
        list(REMOVE_DUPLICATES ${id}_licences)
        list(LENGTH ${id}_licences count)
        if(count GREATER 1)
            list(TRANSFORM ${id}_licences REPLACE "^(.* .*)$" "(\\1)")
        endif()
        list(JOIN ${id}_licences " AND " licence)
        list(JOIN ${id}_parts ", " parts_text)
        nimi_deb_purl(${${id}_package} ${${id}_version} ${${id}_arch} ${${id}_source}
            ${${id}_source_version} purl)
        set(cpe "")
        if(${id}_cpe)
            set(cpe "      \"cpe\": \"${${id}_cpe}\",\n")
        endif()
        string(CONCAT entry "    {\n      \"type\": \"library\",\n      \"bom-ref\": \"${purl}\",\n"
            "      \"supplier\": {\"name\": \"Debian\", \"url\": [\"https://www.debian.org/\"]},\n"
            "      \"name\": \"${${id}_package}\",\n      \"version\": \"${${id}_version}\",\n"
            "      \"description\": \"${parts_text}, from the Debian package ${${id}_package}, built from the source package ${${id}_source} ${${id}_source_version}\",\n"
            "      \"licenses\": [{\"expression\": \"${licence}\"}],\n${cpe}"
            "      \"purl\": \"${purl}\"\n    }")
        list(APPEND entries "${entry}")
        list(APPEND refs "\"${purl}\"")
    endforeach()
    # npm packages that travel with it, as "name@version|licence".
    foreach(npm IN LISTS arg_NPM)
        string(REGEX MATCH "^(.+)@([^@|]+)\\|(.+)$" _ "${npm}")
        set(name ${CMAKE_MATCH_1})
        string(REPLACE "@" "%40" encoded "${name}")
        set(purl "pkg:npm/${encoded}@${CMAKE_MATCH_2}")
        string(CONCAT entry "    {\n      \"type\": \"library\",\n      \"bom-ref\": \"${purl}\",\n"
            "      \"name\": \"${name}\",\n      \"version\": \"${CMAKE_MATCH_2}\",\n"
            "      \"description\": \"${name} from npm, in the page beside the module\",\n"
            "      \"licenses\": [{\"expression\": \"${CMAKE_MATCH_3}\"}],\n"
            "      \"purl\": \"${purl}\"\n    }")
        list(APPEND entries "${entry}")
        list(APPEND refs "\"${purl}\"")
    endforeach()
    list(JOIN entries ",\n" entries)
    list(JOIN refs ", " refs)
    string(APPEND json "  \"components\": [\n${entries}\n  ],\n"
        "  \"dependencies\": [\n    {\"ref\": \"nimi\", \"dependsOn\": [${refs}]}\n  ]\n}\n")

    # The serial number names this content: a name-based UUID of its hash.
    string(SHA256 content "${json}")
    string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${content}" TYPE SHA1)
    string(REPLACE "@SERIAL@" "urn:uuid:${serial}" json "${json}")
    file(WRITE ${out} "${json}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    nimi_write_sbom(${COMPONENTS} ${BINARY} ${VERSION} ${TARGET} ${OUT} ARTIFACT "${ARTIFACT}")
endif()
