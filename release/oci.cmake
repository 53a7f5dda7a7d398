# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The container image, nimi-<version>-oci.tar (formats/oci.py): one OCI
# index of an image for each Linux machine released whose nimi is static
# (one that is not, none today, is left out and said), each holding that
# machine's archive binary and its notices, and each named alone beside
# it; then checked as podman, docker and umoci users read it
# (tests/oci_image.py).
set(images "")
set(binaries "")
foreach(target IN LISTS targets)
    if(NOT NIMI_${target}_SYSTEM STREQUAL linux)
        continue()
    endif()
    string(REGEX REPLACE "\\.tar\\.gz$" "" stage ${NIMI_ARTIFACT_archive_${target}})
    set(stage ${scratch}/stage/${stage})
    if(NOT NIMI_${target}_LINKAGE MATCHES "^static")
        message(STATUS "release: the container image leaves out ${target}, whose nimi is not static")
        continue()
    endif()
    list(APPEND images
        --image=${NIMI_${target}_DEBARCH}=${stage}/bin/nimi=${stage}/share/doc/nimi=${scratch}/${target}/components.tsv)
    list(APPEND binaries ${NIMI_${target}_DEBARCH}=${stage}/bin/nimi)
endforeach()
if(images)
    set(name ${NIMI_ARTIFACT_image})
    message(STATUS "release: ${name}")
    run("making the container image" ${NIMI_FORMATS} oci-image --out ${out}/${name} --version ${release_version}
        --epoch ${epoch} --source-archive ${out}/${NIMI_ARTIFACT_source} ${images})
    if(CHECKS)
        run("checking the container image" ${NIMI_PYTHON} ${src}/tests/oci_image.py ${out}/${name} ${release_version}
            ${epoch} ${scratch}/${NIMI_HOST_TARGET}/nimi ${binaries})
    endif()
endif()
