# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The version and its time stamp, checked against NEWS.md; the source
# archive, made or given, unpacked, and the test program built from it.

execute_process(COMMAND ${NIMI_FORMATS} version ${top} OUTPUT_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(source nimi-${version})
if(SOURCE_ARCHIVE)
    get_filename_component(SOURCE_ARCHIVE ${SOURCE_ARCHIVE} ABSOLUTE)
    if(NOT EXISTS ${top}/SOURCE_DATE_EPOCH OR NOT SOURCE_ARCHIVE MATCHES "/${source}\\.tar\\.gz$")
        message(FATAL_ERROR "release: SOURCE_ARCHIVE is ${source}.tar.gz, given in the tree"
            " unpacked from it, which holds its SOURCE_DATE_EPOCH")
    endif()
    file(READ ${top}/SOURCE_DATE_EPOCH epoch)
    string(STRIP "${epoch}" epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
elseif(NOT EXISTS ${top}/.git)
    message(FATAL_ERROR "release: ${top} is no git checkout: in a tree unpacked from the source"
        " archive, give the archive: cmake -D SOURCE_ARCHIVE=<folder>/${source}.tar.gz -P release/release.cmake")
elseif(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${top} log -1 --format=%ct HEAD
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
message(STATUS "release: nimi ${version}, time stamps at ${epoch}")
nimi_signing_prepare(${epoch})

# The newest section of NEWS.md dates the version: not later than its commit,
# which every time stamp of the release is clamped to.
file(STRINGS ${top}/NEWS.md heading REGEX "^## [0-9]" LIMIT_COUNT 1)
if(NOT heading MATCHES "^## ${version} \\(([0-9-]+) ?([0-9:]*)( UTC)?\\)$")
    message(FATAL_ERROR "release: NEWS.md does not begin with a section for ${version}: ${heading}")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} UTC" +%s
    OUTPUT_VARIABLE dated OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(dated GREATER epoch)
    execute_process(COMMAND date -u -d @${epoch} "+%Y-%m-%d %H:%M"
        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(FATAL_ERROR "release: NEWS.md dates ${version} ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} UTC,"
        " later than its commit (${commit_time} UTC): give it the commit's time or an earlier one")
endif()
# A rebuild of this version for newer libraries (REBUILD=n; RELEASING says
# when): the same source archive, its packages one version higher, with a
# changelog entry of their own dated when it is made (REBUILD_EPOCH, the
# time now unless given; the rebuild of a rebuild gives its build record's).
include(${top}/cmake/package-version.cmake)
if(NOT DEFINED REBUILD)
    set(REBUILD 0)
endif()
nimi_package_versions(${version} "${REBUILD}" deb_version rpm_release)
# A rebuild is a release of its own, named for its version: every file of
# it that differs from the release's has <version>+b<n> in its name.
set(release_version ${version})
if(NOT REBUILD EQUAL 0)
    set(release_version ${deb_version})
endif()
nimi_artifact_names()
set(rebuild_args "")
if(NOT REBUILD EQUAL 0)
    if(NOT DEFINED REBUILD_EPOCH) # (the clock's: string(TIMESTAMP) gives SOURCE_DATE_EPOCH)
        execute_process(COMMAND date -u +%s OUTPUT_VARIABLE REBUILD_EPOCH
            OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # (At most 9999-12-31 23:59:59 UTC: a time every date reader here takes.)
    string(LENGTH "${REBUILD_EPOCH}" digits)
    if(NOT REBUILD_EPOCH MATCHES "^[1-9][0-9]*$" OR digits GREATER 12 OR NOT REBUILD_EPOCH GREATER epoch
            OR REBUILD_EPOCH GREATER 253402300799)
        message(FATAL_ERROR "release: REBUILD_EPOCH, when the rebuild is made, is a time in"
            " seconds later than the source's (${epoch}) and before the year 10000, not '${REBUILD_EPOCH}'")
    endif()
    message(STATUS "release: rebuild ${REBUILD} of nimi ${version}: the packages"
        " ${deb_version} and ${version}-${rpm_release}, made at ${REBUILD_EPOCH}")
    # It is published for newer libraries, so it is held against the release
    # it follows (PREVIOUS, the folder of its files: 1.5.0's for REBUILD=1,
    # 1.5.0+b1's for 2): once built, it stops where no machine's binary
    # takes a part newer than that release's SBOM names. REBUILD_SAME=ON
    # makes it all the same (the rebuild's reproduction of a rebuild does).
    set(previous_version ${version})
    if(REBUILD GREATER 1)
        math(EXPR before "${REBUILD} - 1")
        set(previous_version ${version}+b${before})
    endif()
    set(newer_args "")
    if(NOT REBUILD_SAME)
        if(NOT PREVIOUS OR NOT IS_DIRECTORY "${PREVIOUS}")
            message(FATAL_ERROR "release: a rebuild is held against the release it follows: give the"
                " folder of nimi ${previous_version}'s files as -D PREVIOUS=<folder> (or -D REBUILD_SAME=ON"
                " to make it whatever its libraries)")
        endif()
        get_filename_component(PREVIOUS "${PREVIOUS}" ABSOLUTE)
        set(newer_args newer-parts --previous ${PREVIOUS} --previous-version ${previous_version}
            --version ${version} --release-version ${release_version})
        foreach(target IN LISTS targets)
            list(APPEND newer_args --target ${target})
        endforeach()
        run("reading the SBOMs of nimi ${previous_version}" ${NIMI_FORMATS} ${newer_args})
    endif()
    set(rebuild_args -DNIMI_REBUILD=${REBUILD} -DNIMI_REBUILD_EPOCH=${REBUILD_EPOCH})
elseif(DEFINED REBUILD_EPOCH)
    message(FATAL_ERROR "release: REBUILD_EPOCH is the time of a rebuild: give REBUILD too")
endif()
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${out} ${scratch}/check) # check/: each artifact unpacked for its test

# The source archive: every tracked file of HEAD, and the time stamp; or
# the one given.
message(STATUS "release: ${source}.tar.gz")
if(SOURCE_ARCHIVE)
    file(COPY_FILE ${SOURCE_ARCHIVE} ${out}/${source}.tar.gz)
else()
    execute_process(
        COMMAND git -C ${top} -c tar.umask=022 archive --format=tar --prefix=${source}/
            --add-virtual-file=${source}/SOURCE_DATE_EPOCH:${epoch} HEAD
        COMMAND gzip -9n
        OUTPUT_FILE ${out}/${source}.tar.gz RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: git archive failed")
    endif()
endif()
run("unpacking the source archive" tar -xzf ${out}/${source}.tar.gz -C ${scratch})
set(src ${scratch}/${source})
file(READ ${src}/SOURCE_DATE_EPOCH epoch) # what a build of the archive alone would use
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
run("checking the source archive's licensing (reuse lint)" reuse --root ${src} lint)

# The Debian source package, which the APT repository serves for apt-get
# source: the source archive with a debian/ of its own, packed by
# dpkg-source (formats/debian_source.py).
message(STATUS "release: the Debian source package ${NIMI_ARTIFACT_dsc}")
run("making the Debian source package" ${NIMI_FORMATS} debian-source --archive ${out}/${NIMI_ARTIFACT_source}
    --version ${version} --epoch ${epoch} --out ${out})

# The SBOMs are checked against the CycloneDX schema with the npm packages
# that package-lock.json pins.
if(NOT EXISTS ${top}/node_modules/ajv)
    run("installing the SBOM validator (npm ci)" npm ci --no-audit --no-fund --prefer-offline
        WORKING_DIRECTORY ${top})
endif()

# The public half of the OpenPGP key, with which the packages' signatures
# are checked.
set(public_key "")
if(NIMI_SIGNING_KEY)
    set(public_key ${scratch}/signing-key.asc)
    execute_process(COMMAND ${NIMI_GPG_ENV} gpg --batch --armor --export ${NIMI_SIGNING_KEY} OUTPUT_FILE ${public_key}
        COMMAND_ERROR_IS_FATAL ANY)
endif()

# The test program, native, which runs the piped cases and the model against
# any build of nimi.
if(CHECKS)
    message(STATUS "release: building the test program")
    run("configuring the test program" ${CMAKE_COMMAND} --preset release-tests WORKING_DIRECTORY ${src})
    run("building the test program" ${CMAKE_COMMAND} --build --preset release-tests WORKING_DIRECTORY ${src})
endif()
set(nimi_tests ${src}/build/release-tests/tests/nimi_tests)
