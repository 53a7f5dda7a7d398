# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# A CycloneDX 1.5 SBOM of one nimi binary: nimi itself (version, licence,
# the SHA-256 of the binary as shipped), each Debian source package whose
# code the link put into it (components.tsv: name, version, licence, package
# URL) and the compiler that built it. Reproducible: the time stamp is
# SOURCE_DATE_EPOCH's, the serial number a UUID derived from the content.
#   cmake -D COMPONENTS=... -D BINARY=... -D VERSION=... -D OUT=... -P cmake/sbom.cmake
# or, included, nimi_write_sbom(<components> <binary> <version> <out>).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)

# A Debian package's URL: pkg:deb/debian/NAME@VERSION?arch=ARCH, the version
# percent-encoded.
function(nimi_deb_purl name version arch out)
    string(REPLACE "%" "%25" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    string(REPLACE ":" "%3A" version "${version}")
    string(REPLACE "~" "%7E" version "${version}")
    set(${out} "pkg:deb/debian/${name}@${version}?arch=${arch}" PARENT_SCOPE)
endfunction()

function(nimi_write_sbom components binary version out)
    nimi_read_components(${components} parts compiler unknown)
    if(unknown)
        message(FATAL_ERROR "nimi: no SBOM for ${binary}: ${unknown} belongs to no Debian package")
    endif()
    # One component per Debian source package, with the parts it gave.
    set(sources "")
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        string(MAKE_C_IDENTIFIER "${component_source}" id)
        if(NOT component_source IN_LIST sources)
            list(APPEND sources ${component_source})
            set(${id}_version ${component_source_version})
            set(${id}_arch ${component_arch})
            set(${id}_licences "")
            set(${id}_parts "")
        endif()
        list(APPEND ${id}_licences "${component_licence}")
        list(APPEND ${id}_parts
            "${NIMI_PART_${component_part}_TITLE} ${component_version} (Debian package ${component_package})")
    endforeach()

    set(json "{\n  \"bomFormat\": \"CycloneDX\",\n  \"specVersion\": \"1.5\",\n")
    string(APPEND json "  \"serialNumber\": \"@SERIAL@\",\n  \"version\": 1,\n")
    string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC) # SOURCE_DATE_EPOCH where it is set
    string(APPEND json "  \"metadata\": {\n    \"timestamp\": \"${timestamp}\",\n")
    if(compiler)
        nimi_component_fields("${compiler}")
        nimi_deb_purl(${component_package} ${component_version} ${component_arch} purl)
        string(APPEND json "    \"tools\": {\n      \"components\": [\n        {\n"
            "          \"type\": \"application\",\n          \"name\": \"${component_package}\",\n"
            "          \"version\": \"${component_version}\",\n"
            "          \"description\": \"the compiler that built nimi\",\n"
            "          \"purl\": \"${purl}\"\n        }\n      ]\n    },\n")
    endif()
    file(SHA256 ${binary} sha256)
    get_filename_component(file ${binary} NAME)
    string(APPEND json "    \"component\": {\n      \"type\": \"application\",\n"
        "      \"bom-ref\": \"nimi\",\n      \"name\": \"nimi\",\n      \"version\": \"${version}\",\n"
        "      \"description\": \"the program ${file}, which shows three small arrays, asks for your name in Finnish and echoes it\",\n"
        "      \"licenses\": [{\"license\": {\"id\": \"MIT\"}}],\n"
        "      \"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${sha256}\"}]\n    }\n  },\n")

    set(entries "")
    set(refs "")
    foreach(source IN LISTS sources)
        string(MAKE_C_IDENTIFIER "${source}" id)
        list(REMOVE_DUPLICATES ${id}_licences)
        list(LENGTH ${id}_licences count)
        if(count GREATER 1)
            list(TRANSFORM ${id}_licences REPLACE "^(.* .*)$" "(\\1)")
        endif()
        list(JOIN ${id}_licences " AND " licence)
        list(JOIN ${id}_parts ", " parts_text)
        nimi_deb_purl(${source} ${${id}_version} ${${id}_arch} purl)
        string(CONCAT entry "    {\n      \"type\": \"library\",\n      \"bom-ref\": \"${source}\",\n"
            "      \"name\": \"${source}\",\n      \"version\": \"${${id}_version}\",\n"
            "      \"description\": \"${parts_text}\",\n"
            "      \"licenses\": [{\"expression\": \"${licence}\"}],\n"
            "      \"purl\": \"${purl}\"\n    }")
        list(APPEND entries "${entry}")
        list(APPEND refs "\"${source}\"")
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
    nimi_write_sbom(${COMPONENTS} ${BINARY} ${VERSION} ${OUT})
endif()
