# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the release once from a clone of HEAD, signed with keys made for the
# test, then rebuilds it unsigned from its source archive and build record
# in a fresh Debian 12 root (release/rebuild.cmake): another root, path, user,
# package set, umask, time zone, locale and job count. Fails unless
# - SHA256SUMS names every other file, and each checks;
# - every signature verifies (the .rpm packages' are checked by the release
#   itself), and a file changed by one byte fails its verification;
# - the build record names the packages installed here at their versions,
#   and the checksums of the other files;
# - the rebuild signs nothing and gives every unsigned artifact again byte
#   for byte, and each signed one once its signature is taken off;
# - a copy of the release with one byte changed in its .deb, an .rpm or the
#   zip fails that comparison, naming the file.
# - no build or test step of the release, nor the npm code it runs, sees
#   the signing variables (node, npm and ninja are watched);
# - a rebuild release (REBUILD=1) of this machine alone has the release's
#   source archive, a build record as dpkg's of a binary-only upload, and
#   repositories of its packages alone, to which apt, dnf and zypper
#   upgrade from the release's (tests/apt_repository.py, rpm_repository.py);
#   -D SOURCE=<the repository> -D DIR=<a scratch folder> -D NIMI=<a nimi, whose screen the installed one's must be>
#   [-D PYTHON=<a python3 with python3-debian>]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/one-byte.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/this-machine.cmake)
if(NOT PYTHON)
    set(PYTHON /usr/bin/python3)
endif()

# The test's keys, in DIR/keys, which this outer run removes however the
# test ends (and the next run, should this one be killed): an OpenPGP key
# with no passphrase in a GnuPG home of its own, a self-signed code-signing
# certificate. The test itself runs as a child.
if(NOT KEYS)
    file(REMOVE_RECURSE ${DIR})
    set(keys ${DIR}/keys)
    file(MAKE_DIRECTORY ${keys}/gnupg)
    file(CHMOD ${keys} ${keys}/gnupg PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${CMAKE_COMMAND} -D SOURCE=${SOURCE} -D DIR=${DIR} -D KEYS=${keys}
        -D NIMI=${NIMI} -D PYTHON=${PYTHON} -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE failed)
    execute_process(COMMAND gpgconf --homedir ${keys}/gnupg --kill all OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE_RECURSE ${keys})
    if(failed)
        message(FATAL_ERROR "the release or its rebuild is not as it should be (see above; ${DIR}"
            " keeps what they made)")
    endif()
    file(REMOVE_RECURSE ${DIR})
    return()
endif()
set(keys ${KEYS})
set(ENV{GNUPGHOME} ${keys}/gnupg)
execute_process(COMMAND gpg --batch --quiet --passphrase "" --quick-generate-key
        "nimi release test <release-test@example.org>" default default never
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gpg --batch --with-colons --list-secret-keys
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\nfpr:+([0-9A-F]+):" _ "${listing}")
set(fingerprint ${CMAKE_MATCH_1})
execute_process(COMMAND openssl req -x509 -newkey rsa:3072 -nodes -days 3650
        -subj "/CN=nimi release test" -addext extendedKeyUsage=codeSigning
        -keyout ${keys}/code.key -out ${keys}/code.pem
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(signing NIMI_SIGNING_KEY=${fingerprint} NIMI_CODESIGN_CERT=${keys}/code.pem
    NIMI_CODESIGN_KEY=${keys}/code.key)

set(clone ${DIR}/a/nimi)
execute_process(COMMAND sh -c "umask 022 && git clone -q \"$1\" \"$2\"" sh ${SOURCE} ${clone}
    COMMAND_ERROR_IS_FATAL ANY)

# Programs that the build, the tests and the npm code run through, each
# watched for the signing variables in its environment.
set(watch ${DIR}/watch)
file(MAKE_DIRECTORY ${watch})
foreach(program node npm ninja)
    find_program(real_${program} ${program} REQUIRED NO_CACHE)
    file(WRITE ${watch}/${program} "#!/bin/sh
env | grep -E '^(NIMI_SIGNING_KEY|NIMI_CODESIGN_CERT|NIMI_CODESIGN_KEY|GNUPGHOME)=' | sed 's/=.*//; s|^|${program}: |' >>'${watch}/seen'
exec '${real_${program}}' \"$@\"
")
    file(CHMOD ${watch}/${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# The release, in the C locale, UTC and the default job count (the rebuild
# takes others), into the folder DIST; SAID gets what it printed.
set(dist ${DIR}/signed)
execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh
        ${CMAKE_COMMAND} -E env --unset=CMAKE_BUILD_PARALLEL_LEVEL LC_ALL=C TZ=UTC ${signing}
        "PATH=${watch}:$ENV{PATH}" ${CMAKE_COMMAND} -D LAGS=report -P release/release.cmake
    WORKING_DIRECTORY ${clone} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the release in ${clone} failed:\n${said}")
endif()
if(NOT said MATCHES "release: signed SHA256SUMS")
    message(SEND_ERROR "the signed release does not say what it signed")
endif()
set(seen "")
if(EXISTS ${watch}/seen)
    file(READ ${watch}/seen seen)
endif()
if(seen)
    message(SEND_ERROR "steps of the release that sign nothing see the signing variables:\n${seen}")
endif()
file(RENAME ${clone}/build/dist ${dist})
execute_process(COMMAND sha256sum --check --strict SHA256SUMS
    WORKING_DIRECTORY ${dist} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB made LIST_DIRECTORIES false RELATIVE ${dist} ${dist}/*)
list(FILTER made EXCLUDE REGEX "\\.asc$")
file(STRINGS ${dist}/SHA256SUMS sums)
list(TRANSFORM sums REPLACE "^[0-9a-f]+  " "")
list(APPEND sums SHA256SUMS)
list(SORT made)
list(SORT sums)
if(NOT made STREQUAL sums)
    message(FATAL_ERROR "SHA256SUMS names ${sums}, but ${dist} holds ${made}")
endif()

# Each signature verifies; one byte changed, it does not.
file(GLOB source RELATIVE ${dist} ${dist}/nimi-*[0-9].tar.gz)
foreach(file SHA256SUMS ${source})
    execute_process(COMMAND gpg --batch --verify ${dist}/${file}.asc ${dist}/${file}
        OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(SEND_ERROR "${file}.asc does not verify:\n${said}")
    endif()
    nimi_change_one_byte(${dist}/${file} ${DIR}/changed)
    execute_process(COMMAND gpg --batch --verify ${dist}/${file}.asc ${DIR}/changed
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
        message(SEND_ERROR "${file} changed by one byte still matches ${file}.asc")
    endif()
endforeach()
file(GLOB zip RELATIVE ${dist} ${dist}/*-windows.zip)
execute_process(COMMAND unzip -q -o -j ${dist}/${zip} "*/nimi.exe" -d ${DIR}/exe
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND osslsigncode verify -CAfile ${keys}/code.pem -in ${DIR}/exe/nimi.exe
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(SEND_ERROR "the signed nimi.exe does not verify:\n${said}")
endif()
nimi_change_one_byte(${DIR}/exe/nimi.exe ${DIR}/changed.exe)
execute_process(COMMAND osslsigncode verify -CAfile ${keys}/code.pem -in ${DIR}/changed.exe
    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed)
    message(SEND_ERROR "nimi.exe changed by one byte still verifies")
endif()

# A rebuild of the release for newer libraries (REBUILD=1), signed with the
# same keys and made for this machine alone, as a partial release, with the
# libraries the release had (REBUILD_SAME=ON): its source archive is the
# release's byte for byte, every other file is named for <version>+b1 (so that
# both sit in one folder), its build record says what dpkg says of a
# binary-only upload, and its repositories hold this machine's packages
# alone, one version higher.
set(higher ${DIR}/rebuild-1)
execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh
        ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC ${signing} ${CMAKE_COMMAND} -D LAGS=report -D REBUILD=1
        -D REBUILD_SAME=ON -D ONLY=${NIMI_HOST_TARGET} -P release/release.cmake
    WORKING_DIRECTORY ${clone} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the rebuild release REBUILD=1 in ${clone} failed:\n${said}")
endif()
file(RENAME ${clone}/build/dist ${higher})
file(GLOB archives RELATIVE ${dist} ${dist}/nimi-*[0-9].tar.gz)
file(SHA256 ${dist}/${archives} first)
file(SHA256 ${higher}/${archives} again)
if(NOT first STREQUAL again)
    message(SEND_ERROR "the rebuild release's ${archives} is not the release's")
endif()
file(GLOB made LIST_DIRECTORIES false RELATIVE ${higher} ${higher}/*)
foreach(name IN LISTS made)
    if(NOT name MATCHES "\\+b1[-_.]" AND NOT name MATCHES "-2\\.[a-z0-9_]+\\.rpm$")
        set(same "")
        if(EXISTS ${dist}/${name})
            file(SHA256 ${dist}/${name} first)
            file(SHA256 ${higher}/${name} again)
            string(COMPARE EQUAL "${first}" "${again}" same)
        endif()
        if(NOT same)
            message(SEND_ERROR "the rebuild release's ${name} is not named for its version"
                " (<version>+b1), and is not the release's file of that name")
        endif()
    endif()
endforeach()
# Both build records, read by python3-debian's deb822 parser and held
# against dpkg-genbuildinfo's.
foreach(record IN ITEMS ${dist} ${higher})
    file(GLOB buildinfo ${record}/*.buildinfo)
    execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/buildinfo.py ${buildinfo}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(SEND_ERROR "${buildinfo} does not hold: ${said}")
    endif()
endforeach()
string(REGEX REPLACE "^nimi-(.*)\\.tar\\.gz$" "\\1" version "${archives}")
file(GLOB indexes RELATIVE ${higher}/apt/dists/stable/main ${higher}/apt/dists/stable/main/*)
file(GLOB_RECURSE debs RELATIVE ${higher}/apt ${higher}/apt/*.deb)
file(GLOB rpms RELATIVE ${higher}/rpm ${higher}/rpm/*.rpm)
set(held ${indexes} ${debs} ${rpms})
# (and the source package of the version, which its packages are built from)
set(expected binary-${NIMI_${NIMI_HOST_TARGET}_DEBARCH} source
    pool/main/n/nimi/nimi_${version}+b1_${NIMI_${NIMI_HOST_TARGET}_DEBARCH}.deb
    nimi-${version}-2.${NIMI_${NIMI_HOST_TARGET}_RPMARCH}.rpm)
if(NOT held STREQUAL expected)
    message(SEND_ERROR "the rebuild release of ${NIMI_HOST_TARGET} alone has repositories of ${held},"
        " not ${expected}")
endif()

# The rebuild's trees are dated when it was made, later than the release's:
# its Release's Date and its repomd.xml's revision.
set(dates "")
set(revisions "")
foreach(tree IN ITEMS ${dist} ${higher})
    file(STRINGS ${tree}/apt/dists/stable/Release date REGEX "^Date: ")
    string(REGEX REPLACE "^Date: " "" date "${date}")
    execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(READ ${tree}/rpm/repodata/repomd.xml repomd)
    string(REGEX MATCH "<revision>([0-9]+)</revision>" _ "${repomd}")
    list(APPEND dates ${date})
    list(APPEND revisions "${CMAKE_MATCH_1}")
endforeach()
if(NOT dates MATCHES "^[0-9]+;[0-9]+$" OR NOT revisions MATCHES "^[0-9]+;[0-9]+$")
    message(SEND_ERROR "the trees' dates (${dates}) or revisions (${revisions}) are not to be read")
else()
    list(GET dates 0 first_date)
    list(GET dates 1 later_date)
    list(GET revisions 0 first_revision)
    list(GET revisions 1 later_revision)
    if(NOT later_date GREATER first_date OR NOT later_revision GREATER first_revision)
        message(SEND_ERROR "the rebuild's trees are not newer than the release's: Date ${dates},"
            " revision ${revisions}")
    endif()
endif()

# The repositories as users meet them: the APT one in fresh Debian 12 and
# 13 roots, the RPM one by dnf and zypper into empty roots; each installs
# nimi from the one file users add, upgrades it to the rebuild, and is
# refused where changed or signed otherwise.
foreach(kind IN ITEMS apt rpm)
    execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/${kind}_repository.py ${dist} ${higher}
            ${DIR}/${kind} ${NIMI}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    message(STATUS "${said}")
    if(failed)
        message(SEND_ERROR "the ${kind} repository is not as users need it")
    endif()
endforeach()

# The release made again elsewhere, unsigned, and compared; it signs nothing.
unset(ENV{GNUPGHOME})
execute_process(COMMAND ${CMAKE_COMMAND} -D DIST=${dist} -D WORK=${DIR}/rebuild
        -P ${CMAKE_CURRENT_LIST_DIR}/../release/rebuild.cmake
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
message(STATUS "${said}")
if(failed)
    message(FATAL_ERROR "the rebuild of ${dist} is not the release")
endif()
file(GLOB signatures ${DIR}/rebuild/out/dist/*.asc)
if(signatures OR NOT said MATCHES "\\.rpm: [^\n]*signature" OR NOT said MATCHES "\\.zip: [^\n]*signature")
    message(SEND_ERROR "the rebuild without keys signs, or its .rpm and zip were not compared"
        " without their signatures: ${signatures}")
endif()

# Copies of the release with one byte changed in one file each: the .deb
# and .rpm of this machine, and the zip; each must fail the comparison with
# that rebuild, naming the file.
foreach(pattern *_amd64.deb *.x86_64.rpm *-windows.zip)
    file(GLOB changed RELATIVE ${dist} ${dist}/${pattern})
    file(REMOVE_RECURSE ${DIR}/changed-release)
    file(COPY ${dist}/ DESTINATION ${DIR}/changed-release)
    nimi_change_one_byte(${dist}/${changed} ${DIR}/changed-release/${changed})
    execute_process(COMMAND ${CMAKE_COMMAND} -D DIST=${DIR}/changed-release -D REBUILT=${DIR}/rebuild/out
            -D WORK=${DIR}/compared -P ${CMAKE_CURRENT_LIST_DIR}/../release/rebuild.cmake
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    string(REPLACE "." "\\." quoted "${changed}")
    if(NOT failed OR NOT said MATCHES "rebuild: ${quoted}: different")
        message(SEND_ERROR "a release with one byte changed in ${changed} passes the rebuild:\n${said}")
    endif()
endforeach()

file(READ ${dist}/SHA256SUMS sums)
message(STATUS "the rebuild is the signed release:\n${sums}")
