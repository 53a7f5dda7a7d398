# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The Linux machines' artifacts: for each, an archive with an install
# script, a .deb and an .rpm, each tested (release_linux).

# The checks of TARGET's archive NAME.
function(release_linux_checks target name)
    # Unpacked, then installed by its install script and removed again as
    # the README says, into a prefix that has a bin/ of its own.
    run("unpacking ${name}" tar -xzf ${out}/${NIMI_ARTIFACT_archive_${target}} -C ${scratch}/check)
    set(prefix ${scratch}/check/${name})
    run("installing and removing ${name}" ${CMAKE_COMMAND} -D WAY=tarball -D FOLDER=${prefix}
        -D PREFIX=${scratch}/check/${name}.prefix -P ${src}/tests/install-removal.cmake)
    run("installing ${name} into a new ~/.local and removing it" ${CMAKE_COMMAND} -D WAY=tarball
        -D FOLDER=${prefix} -D PREFIX=${scratch}/check/${name}.fresh -D FRESH=ON
        -P ${src}/tests/install-removal.cmake)
    if(target STREQUAL NIMI_HOST_TARGET) # (its checks run the installed program)
        run("trying ${name}'s install as an attacker would" ${NIMI_PYTHON}
            ${src}/tests/install_safety.py ${scratch}/check/${name}.safety --archive ${prefix})
    endif()
    test_program(${target} ${name} ${prefix}/bin/nimi)

    # The machines table and the README's row of it say how the binary is
    # linked and the oldest kernel it runs on, as its ABI note names it.
    nimi_target_binutils(${target} _ readelf)
    run("checking the README's row of ${name}" ${CMAKE_COMMAND} -D TARGET=${target}
        -D PROGRAM=${prefix}/bin/nimi -D READELF=${readelf} -D BUILD=${scratch}/${target}
        -P ${src}/tests/readme-row.cmake)
    execute_process(COMMAND ${readelf} -n ${prefix}/bin/nimi OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
    # What the documents say of BTI holds for the binary: the kernel enables
    # it where the property note says so, and only there.
    if(NIMI_${target}_CPU STREQUAL aarch64 AND NOT notes MATCHES "AArch64 feature: [^\n]*BTI")
        foreach(document README.md NEWS.md HACKING.md)
            file(STRINGS ${src}/${document} claims REGEX "BTI")
            list(FILTER claims EXCLUDE REGEX "BTI[^.]* not|not[^.]*BTI|no BTI")
            if(claims)
                message(FATAL_ERROR "release: ${document} claims BTI for aarch64, which its"
                    " binary has not (readelf -n shows no BTI property): ${claims}")
            endif()
        endforeach()
    endif()
endfunction()

# Linux: an archive with an install script, a .deb and an .rpm.
function(release_linux target)
    set(archive ${NIMI_ARTIFACT_archive_${target}})
    string(REGEX REPLACE "\\.tar\\.gz$" "" name ${archive}) # (its one top folder)
    message(STATUS "release: ${archive}")
    run("installing ${name}" ${CMAKE_COMMAND} --install ${scratch}/${target}
        --prefix ${scratch}/stage/${name} --strip)
    file(COPY ${src}/README.md ${src}/LICENSE ${src}/NEWS.md
        DESTINATION ${scratch}/stage/${name}/share/doc/nimi)
    write_sbom(${target} ${scratch}/stage/${name}/bin/nimi ${out}/${NIMI_ARTIFACT_sbom_${target}}
        "${name}/bin/nimi of ${archive} (and of the .deb and .rpm)")
    configure_file(${src}/packaging/install.sh ${scratch}/stage/${name}/install COPYONLY)
    configure_file(${src}/packaging/uninstall.sh ${scratch}/stage/${name}/share/doc/nimi/uninstall COPYONLY)
    pack_tar(${scratch}/stage ${name} ${out}/${archive})
    if(CHECKS)
        release_linux_checks(${target} ${name})
    endif()

    set(deb ${NIMI_ARTIFACT_deb_${target}})
    message(STATUS "release: ${deb}")
    set(lintian "")
    set(tests "")
    if(CHECKS)
        set(lintian lintian)
        set(tests ${nimi_tests})
    endif()
    run("packing and checking ${deb}" ${CMAKE_COMMAND} -D CONFIG=${scratch}/${target}/CPackConfig.cmake
        -D DIR=${scratch}/${target}/deb -D LINTIAN=${lintian} -D PYTHON=${NIMI_PYTHON}
        -D BINARY=${scratch}/stage/${name}/bin/nimi -P ${src}/release/deb.cmake)
    file(RENAME ${scratch}/${target}/deb/${deb} ${out}/${deb})

    # The .rpm, made and checked as the .deb is, installed into a scratch
    # root and run there (signed at the end, where a key is given). Both
    # hold the archive's binary, which the SBOM names.
    set(rpm ${NIMI_ARTIFACT_rpm_${target}})
    message(STATUS "release: ${rpm}")
    nimi_target_runner(${target} runner)
    nimi_target_release_tests(${target} filter)
    run("packing and checking ${rpm}" ${CMAKE_COMMAND} -D CONFIG=${scratch}/${target}/CPackConfig.cmake
        -D DIR=${scratch}/${target}/rpm -D ARCH=${NIMI_${target}_RPMARCH} "-D TESTS=${tests}"
        -D FILTER=${filter} "-D RUNNER=${runner}"
        -D BINARY=${scratch}/stage/${name}/bin/nimi -P ${src}/release/rpm.cmake)
    file(RENAME ${scratch}/${target}/rpm/${rpm} ${out}/${rpm})
endfunction()
