# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The repositories of a signed release, to publish as they are, each with
# the one file a user adds for it; an unsigned release makes none: no
# package manager should install from a repository it cannot check.
#
# build/dist/apt/ (formats/apt_repo.py): the .deb packages unchanged, an
# index for each Debian architecture released, the Debian source package
# and its index, a Release file dated
# SOURCE_DATE_EPOCH with InRelease and Release.gpg signed by the release
# key, that key (nimi.asc), and nimi.sources, which takes the user's
# checked copy of it; nimi.sources beside the tree too.
#
# build/dist/rpm/ (formats/rpm_repo.py): the signed .rpm packages,
# repodata/ dated SOURCE_DATE_EPOCH with repomd.xml.asc signed by the
# release key, the public key, and nimi.repo, which dnf and zypper take,
# checking both signatures; nimi.repo beside the tree too.
function(nimi_repositories)
    if(NOT NIMI_SIGNING_KEY)
        message(STATUS "release: no APT or RPM repository, which are made signed or not at all"
            " (give NIMI_SIGNING_KEY)")
        return()
    endif()
    # Dated when the release is made: SOURCE_DATE_EPOCH, or a rebuild's own
    # time, so that each later tree is newer than the one before, and apt
    # keeps the newer lists where a mirror serves an older tree again.
    set(dated ${epoch})
    if(NOT REBUILD EQUAL 0)
        set(dated ${REBUILD_EPOCH})
    endif()
    message(STATUS "release: the APT repository apt/ and nimi.sources")
    set(debs "")
    set(rpms "")
    set(architectures "")
    foreach(target IN LISTS targets)
        if(NIMI_ARTIFACT_deb_${target})
            list(APPEND debs ${out}/${NIMI_ARTIFACT_deb_${target}})
            list(APPEND rpms ${out}/${NIMI_ARTIFACT_rpm_${target}})
            list(APPEND architectures --architecture=${NIMI_${target}_DEBARCH})
        endif()
    endforeach()
    run("writing the APT repository" ${NIMI_FORMATS} apt-repository --out ${out}/apt --epoch ${dated}
        ${architectures} --sources ${out}/${NIMI_ARTIFACT_apt-sources} --url ${NIMI_REPOSITORIES}/apt --key ${public_key}
        --dsc ${out}/${NIMI_ARTIFACT_dsc} ${debs})
    set(release ${out}/apt/dists/stable/Release)
    nimi_gpg_sign(${release})
    file(RENAME ${release}.asc ${out}/apt/dists/stable/Release.gpg)
    nimi_gpg_sign(${release} CLEAR ${out}/apt/dists/stable/InRelease)

    message(STATUS "release: the RPM repository rpm/ and nimi.repo")
    run("writing the RPM repository" ${NIMI_FORMATS} rpm-repository --out ${out}/rpm --epoch ${dated}
        --key ${public_key} --repo ${out}/${NIMI_ARTIFACT_rpm-repo} --url ${NIMI_REPOSITORIES}/rpm ${rpms})
    nimi_gpg_sign(${out}/rpm/repodata/repomd.xml)
endfunction()
