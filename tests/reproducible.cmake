# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the release three times from clones of HEAD: signed with keys made
# for the test, twice, at paths of different length and the second under
# umask 002, and once unsigned; then rebuilds the unsigned one from its
# source archive and build record in a fresh Debian 12 root
# (cmake/rebuild.cmake). Fails unless
# - SHA256SUMS names every other file of each, and each checks;
# - the two signed releases are the same, byte for byte;
# - every signature verifies (the .rpm packages' are checked by the release
#   itself), and a file changed by one byte fails its verification;
# - the unsigned release signs nothing, and is the signed one without its
#   signatures, as the README tells a user to compare them;
# - the build record names the packages installed here at their versions,
#   and the checksums of the other files;
# - the rebuild gives every artifact again, byte for byte, and finds the
#   one byte changed in a copy of the release.
#   -D SOURCE=<the repository> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/one-byte.cmake)
file(REMOVE_RECURSE ${DIR})

# The test's keys, outside the build and the clones: an OpenPGP key with no
# passphrase in a GnuPG home of its own, a self-signed code-signing
# certificate.
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE keys OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(ENV{GNUPGHOME} ${keys}/gnupg)
file(MAKE_DIRECTORY ${keys}/gnupg)
file(CHMOD ${keys}/gnupg PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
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

# Both clones first, so that they hold the same commit.
set(clones ${DIR}/a/nimi ${DIR}/second/nimi)
set(umasks 022 002)
foreach(clone umask IN ZIP_LISTS clones umasks)
    execute_process(COMMAND sh -c "umask ${umask} && git clone -q \"$1\" \"$2\"" sh ${SOURCE} ${clone}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Releases the clone CLONE under UMASK, with the environment entries of
# ARGN, into the folder DIST; SAID gets what the release printed.
function(release clone umask dist said_out)
    execute_process(COMMAND sh -c "umask ${umask} && exec \"$@\"" sh
            ${CMAKE_COMMAND} -E env ${ARGN} ${CMAKE_COMMAND} -P cmake/release.cmake
        WORKING_DIRECTORY ${clone} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "the release in ${clone} failed:\n${said}")
    endif()
    file(RENAME ${clone}/build/dist ${dist})
    execute_process(COMMAND sha256sum --check --strict SHA256SUMS
        WORKING_DIRECTORY ${dist} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB made RELATIVE ${dist} ${dist}/*)
    list(FILTER made EXCLUDE REGEX "\\.asc$")
    file(STRINGS ${dist}/SHA256SUMS sums)
    list(TRANSFORM sums REPLACE "^[0-9a-f]+  " "")
    list(APPEND sums SHA256SUMS)
    list(SORT made)
    list(SORT sums)
    if(NOT made STREQUAL sums)
        message(FATAL_ERROR "SHA256SUMS names ${sums}, but ${dist} holds ${made}")
    endif()
    set(${said_out} "${said}" PARENT_SCOPE)
endfunction()

set(first ${DIR}/signed-a)
set(second ${DIR}/signed-second)
set(unsigned ${DIR}/unsigned)
release(${DIR}/a/nimi 022 ${first} said_signed ${signing})
release(${DIR}/second/nimi 002 ${second} _ ${signing})
release(${DIR}/a/nimi 022 ${unsigned} said_unsigned)

# The same bytes, signatures and signed files included.
file(GLOB files RELATIVE ${first} ${first}/*)
file(GLOB others RELATIVE ${second} ${second}/*)
if(NOT files STREQUAL others)
    message(FATAL_ERROR "two signed releases hold different files:\n${files}\n${others}")
endif()
foreach(file IN LISTS files)
    file(SHA256 ${first}/${file} one)
    file(SHA256 ${second}/${file} other)
    if(NOT one STREQUAL other)
        message(SEND_ERROR "two signed releases of one commit differ in ${file}")
    endif()
endforeach()

# Each signature verifies; one byte changed, it does not.
file(GLOB source RELATIVE ${first} ${first}/nimi-*[0-9].tar.gz)
foreach(file SHA256SUMS ${source})
    execute_process(COMMAND gpg --batch --verify ${first}/${file}.asc ${first}/${file}
        OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(SEND_ERROR "${file}.asc does not verify:\n${said}")
    endif()
    nimi_change_one_byte(${first}/${file} ${DIR}/changed)
    execute_process(COMMAND gpg --batch --verify ${first}/${file}.asc ${DIR}/changed
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
        message(SEND_ERROR "${file} changed by one byte still matches ${file}.asc")
    endif()
endforeach()
file(GLOB zip RELATIVE ${first} ${first}/*-windows.zip)
foreach(release ${first} ${unsigned})
    execute_process(COMMAND unzip -q -o -j ${release}/${zip} "*/nimi.exe" -d ${release}.exe
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND osslsigncode verify -CAfile ${keys}/code.pem -in ${first}.exe/nimi.exe
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(SEND_ERROR "the signed nimi.exe does not verify:\n${said}")
endif()
nimi_change_one_byte(${first}.exe/nimi.exe ${DIR}/changed.exe)
execute_process(COMMAND osslsigncode verify -CAfile ${keys}/code.pem -in ${DIR}/changed.exe
    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed)
    message(SEND_ERROR "nimi.exe changed by one byte still verifies")
endif()
if(NOT said_signed MATCHES "release: signed SHA256SUMS")
    message(SEND_ERROR "the signed release does not say what it signed")
endif()

# The unsigned release: nothing signed, and the signed one less its
# signatures (nimi.exe to the byte, each .rpm's signed header and payload).
file(GLOB signatures ${unsigned}/*.asc)
if(signatures OR NOT said_unsigned MATCHES "release: signed nothing")
    message(SEND_ERROR "the release without keys signs: ${signatures}")
endif()
execute_process(COMMAND osslsigncode remove-signature -in ${first}.exe/nimi.exe -out ${DIR}/removed.exe
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${DIR}/removed.exe removed)
file(SHA256 ${unsigned}.exe/nimi.exe plain)
if(NOT removed STREQUAL plain)
    message(SEND_ERROR "the signed nimi.exe, its signature removed, is not the unsigned one")
endif()
file(GLOB rpms RELATIVE ${first} ${first}/*.rpm)
foreach(rpm IN LISTS rpms)
    foreach(release ${first} ${unsigned})
        execute_process(COMMAND rpm -qp --qf "%{SHA256HEADER} %{PAYLOADDIGEST}" ${release}/${rpm}
            OUTPUT_VARIABLE digests_${release} ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    if(NOT digests_${first} STREQUAL digests_${unsigned})
        message(SEND_ERROR "the signed ${rpm} is not the unsigned one with a signature")
    endif()
endforeach()

# The build record, read by python3-debian's deb822 parser.
file(GLOB buildinfo ${unsigned}/*.buildinfo)
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/buildinfo.py ${buildinfo}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(SEND_ERROR "${buildinfo} does not hold: ${said}")
endif()

# The unsigned release made again elsewhere; then a copy of it with one byte
# changed in its .deb for this machine, compared with that rebuild.
execute_process(COMMAND ${CMAKE_COMMAND} -D DIST=${unsigned} -D WORK=${DIR}/rebuild
        -P ${CMAKE_CURRENT_LIST_DIR}/../cmake/rebuild.cmake
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
message(STATUS "${said}")
if(failed)
    message(SEND_ERROR "the rebuild of ${unsigned} is not the release")
endif()
file(COPY ${unsigned}/ DESTINATION ${DIR}/changed-release)
file(GLOB deb RELATIVE ${unsigned} ${unsigned}/*_amd64.deb)
nimi_change_one_byte(${unsigned}/${deb} ${DIR}/changed-release/${deb})
execute_process(COMMAND ${CMAKE_COMMAND} -D DIST=${DIR}/changed-release -D REBUILT=${DIR}/rebuild/out
        -P ${CMAKE_CURRENT_LIST_DIR}/../cmake/rebuild.cmake
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
if(NOT failed OR NOT said MATCHES "rebuild: ${deb}: different")
    message(SEND_ERROR "a release with one byte changed in ${deb} passes the rebuild:\n${said}")
endif()

file(READ ${first}/SHA256SUMS sums)
message(STATUS "both signed releases are the same:\n${sums}")
file(REMOVE_RECURSE ${DIR} ${keys})
