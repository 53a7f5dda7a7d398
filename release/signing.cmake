# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Signing, for the release command, where the releaser gives keys, from the
# environment or from -D before -P:
#   NIMI_SIGNING_KEY    an OpenPGP key (fingerprint or id) in the GnuPG
#                       keyring (GNUPGHOME is honoured): SHA256SUMS.asc, the
#                       source archive's .asc and every .rpm
#   NIMI_CODESIGN_CERT  PEM files of a code-signing certificate and its key:
#   NIMI_CODESIGN_KEY   nimi.exe, Authenticode
# The keys stay where they are: nothing is copied, and nothing prints them.
# Every signature's time is SOURCE_DATE_EPOCH, or the key's creation where
# the key is newer (gpg signs nothing dated before its key), so the same
# commit and keys give the same bytes.

foreach(setting NIMI_SIGNING_KEY NIMI_CODESIGN_CERT NIMI_CODESIGN_KEY)
    if(NOT ${setting} AND DEFINED ENV{${setting}})
        set(${setting} "$ENV{${setting}}")
    endif()
endforeach()
# No child but the signing commands sees where the keys are: the build, the
# tests and the npm code they run get none of these variables, and the
# signing commands get GNUPGHOME from NIMI_GPG_ENV alone.
set(NIMI_GPG_ENV "")
if(DEFINED ENV{GNUPGHOME})
    set(NIMI_GPG_ENV ${CMAKE_COMMAND} -E env "GNUPGHOME=$ENV{GNUPGHOME}")
endif()
foreach(setting NIMI_SIGNING_KEY NIMI_CODESIGN_CERT NIMI_CODESIGN_KEY GNUPGHOME)
    unset(ENV{${setting}})
endforeach()
if((NIMI_CODESIGN_CERT AND NOT NIMI_CODESIGN_KEY) OR (NIMI_CODESIGN_KEY AND NOT NIMI_CODESIGN_CERT))
    message(FATAL_ERROR "release: code signing needs both NIMI_CODESIGN_CERT and NIMI_CODESIGN_KEY")
endif()

# The later of the release's time stamp EPOCH and CREATED, in OUT.
function(nimi_signing_time epoch created out)
    if(created GREATER epoch)
        set(${out} ${created} PARENT_SCOPE)
    else()
        set(${out} ${epoch} PARENT_SCOPE)
    endif()
endfunction()

# Sets NIMI_GPG_TIME and NIMI_CODESIGN_TIME for the keys given; stops where
# a key cannot be used.
function(nimi_signing_prepare epoch)
    if(NIMI_SIGNING_KEY)
        execute_process(COMMAND ${NIMI_GPG_ENV} gpg --batch --with-colons --list-secret-keys ${NIMI_SIGNING_KEY}
            OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE failed)
        if(failed OR NOT listing MATCHES "(^|\n)sec:[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):")
            message(FATAL_ERROR "release: NIMI_SIGNING_KEY names no secret key of the GnuPG keyring")
        endif()
        nimi_signing_time(${epoch} ${CMAKE_MATCH_2} time)
        set(NIMI_GPG_TIME ${time} PARENT_SCOPE)
    endif()
    if(NIMI_CODESIGN_CERT)
        execute_process(COMMAND openssl x509 -in ${NIMI_CODESIGN_CERT} -noout -startdate
            OUTPUT_VARIABLE start OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        string(REGEX REPLACE "^notBefore=" "" start "${start}")
        execute_process(COMMAND date -u -d "${start}" +%s
            OUTPUT_VARIABLE created OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed_date)
        if(failed OR failed_date)
            message(FATAL_ERROR "release: NIMI_CODESIGN_CERT is no PEM certificate")
        endif()
        nimi_signing_time(${epoch} ${created} time)
        set(NIMI_CODESIGN_TIME ${time} PARENT_SCOPE)
    endif()
endfunction()

# Each key given signs a probe, as the release will sign, before anything is
# built: a key that cannot sign here (a passphrase no agent holds and no
# terminal can ask for, an agent gone, a key that is not the certificate's)
# stops the release now, not after every artifact is made. The probe is
# made in FOLDER, removed after.
function(nimi_signing_probe folder)
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder})
    file(WRITE ${folder}/probe "a probe of the release's keys\n")
    if(NIMI_SIGNING_KEY)
        execute_process(COMMAND ${NIMI_GPG_ENV} gpg --batch --yes --quiet --local-user ${NIMI_SIGNING_KEY}
                --detach-sign --output ${folder}/probe.sig ${folder}/probe
            INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
        if(NOT failed)
            execute_process(COMMAND ${NIMI_GPG_ENV} gpg --batch --quiet --verify ${folder}/probe.sig
                ${folder}/probe INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
        endif()
        if(failed)
            file(REMOVE_RECURSE ${folder})
            message(FATAL_ERROR "release: the OpenPGP key NIMI_SIGNING_KEY=${NIMI_SIGNING_KEY} cannot sign"
                " here, so nothing was built; gpg said:\n${said}A key with a passphrase must be unlocked in"
                " gpg-agent first (RELEASING.md, \"Signing\", says how, with or without a terminal).")
        endif()
    endif()
    if(NIMI_CODESIGN_CERT)
        # An empty passphrase: osslsigncode is given none either, so a key
        # that needs one fails here as it would there, without a prompt.
        execute_process(COMMAND openssl dgst -sha256 -sign ${NIMI_CODESIGN_KEY} -passin pass:
                -out ${folder}/probe.p7 ${folder}/probe
            INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
        if(NOT failed)
            execute_process(COMMAND openssl x509 -in ${NIMI_CODESIGN_CERT} -noout -pubkey
                OUTPUT_FILE ${folder}/certificate.pub ERROR_VARIABLE said RESULT_VARIABLE failed)
        endif()
        if(NOT failed)
            execute_process(COMMAND openssl dgst -sha256 -verify ${folder}/certificate.pub
                    -signature ${folder}/probe.p7 ${folder}/probe
                OUTPUT_VARIABLE verified ERROR_VARIABLE said RESULT_VARIABLE failed)
            string(APPEND said "${verified}")
        endif()
        if(failed)
            file(REMOVE_RECURSE ${folder})
            message(FATAL_ERROR "release: the code-signing key NIMI_CODESIGN_KEY=${NIMI_CODESIGN_KEY} cannot"
                " sign for NIMI_CODESIGN_CERT=${NIMI_CODESIGN_CERT} here, so nothing was built; openssl"
                " said:\n${said}The key must be the certificate's, in a PEM file without a passphrase"
                " (RELEASING.md, \"Signing\", says how to make one for the release).")
        endif()
    endif()
    file(REMOVE_RECURSE ${folder})
endfunction()

# FILE.asc, a detached ASCII-armoured OpenPGP signature of FILE; or, with
# CLEAR <out>, FILE signed in clear text into OUT (an APT InRelease).
function(nimi_gpg_sign file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" CLEAR "")
    set(how --armor --detach-sign --output ${file}.asc)
    if(arg_CLEAR)
        set(how --clearsign --output ${arg_CLEAR})
    endif()
    execute_process(COMMAND ${NIMI_GPG_ENV} gpg --batch --yes --quiet --faked-system-time ${NIMI_GPG_TIME}!
            --local-user ${NIMI_SIGNING_KEY} ${how} ${file}
        ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: gpg could not sign ${file}:\n${said}")
    endif()
endfunction()

# Signs the .rpm PACKAGE in place with the OpenPGP key. Debian's rpm would
# call gpg2.
function(nimi_rpm_sign package)
    find_program(NIMI_GPG gpg REQUIRED) # rpm runs it by its path
    execute_process(COMMAND ${NIMI_GPG_ENV} rpmsign --addsign --define "_gpg_name ${NIMI_SIGNING_KEY}"
            --define "__gpg ${NIMI_GPG}"
            --define "_gpg_sign_cmd_extra_args --batch --faked-system-time ${NIMI_GPG_TIME}!" ${package}
        OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: rpmsign could not sign ${package}:\n${said}")
    endif()
endfunction()

# Signs the Windows program EXE in place, Authenticode, where a certificate
# is given. A public release adds a time-stamp server's counter-signature
# (-ts URL), which none can be reached for here.
function(nimi_code_sign exe)
    if(NOT NIMI_CODESIGN_CERT)
        return()
    endif()
    execute_process(COMMAND osslsigncode sign -certs ${NIMI_CODESIGN_CERT} -key ${NIMI_CODESIGN_KEY}
            -time ${NIMI_CODESIGN_TIME} -n nimi -h sha256 -in ${exe} -out ${exe}.signed
        OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: osslsigncode could not sign ${exe}:\n${said}")
    endif()
    file(RENAME ${exe}.signed ${exe})
endfunction()

# Signing, where keys are given, once everything is made and tested: only
# these commands see the keys. nimi.exe is signed in its folder, zipped
# again, tested again and its SBOM written again; each .rpm is signed, and
# its signature checked against the public key, which a package changed by
# one byte must fail.
function(nimi_sign_artifacts)
    if(NIMI_CODESIGN_CERT)
        foreach(target IN LISTS targets)
            if(NIMI_${target}_SYSTEM STREQUAL windows)
                string(REGEX REPLACE "\\.zip$" "" name ${NIMI_ARTIFACT_zip_${target}})
                message(STATUS "release: signing ${name}/nimi.exe")
                nimi_code_sign(${scratch}/zip/${name}/nimi.exe)
                pack_zip(${target} ${name})
                write_windows_sbom(${target} ${name})
            endif()
        endforeach()
    endif()
    if(NIMI_SIGNING_KEY)
        set(rpms "")
        foreach(target IN LISTS targets)
            if(NIMI_ARTIFACT_rpm_${target})
                list(APPEND rpms ${out}/${NIMI_ARTIFACT_rpm_${target}})
            endif()
        endforeach()
        set(keys ${scratch}/rpm-keys)
        file(MAKE_DIRECTORY ${keys})
        run("importing the public key for rpm" rpm --dbpath ${keys} --import ${public_key})
        foreach(rpm IN LISTS rpms)
            get_filename_component(file ${rpm} NAME)
            message(STATUS "release: signing ${file}")
            nimi_rpm_sign(${rpm})
            execute_process(COMMAND rpm --dbpath ${keys} -K ${rpm} OUTPUT_VARIABLE said ERROR_VARIABLE said)
            if(NOT said MATCHES ": digests signatures OK\n$")
                message(FATAL_ERROR "release: the signature of ${file} does not verify:\n${said}")
            endif()
            nimi_change_one_byte(${rpm} ${scratch}/changed.rpm)
            execute_process(COMMAND rpm --dbpath ${keys} -K ${scratch}/changed.rpm
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
            if(said MATCHES "digests signatures OK")
                message(FATAL_ERROR "release: ${file} changed by one byte still verifies:\n${said}")
            endif()
        endforeach()
    endif()
endfunction()
