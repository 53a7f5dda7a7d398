# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Rebuilds a release from its source archive and build record, and compares
# every artifact with the release's:
#
#     cmake -D DIST=<release folder> [-D WORK=<scratch folder>] -P cmake/rebuild.cmake
#
# (-D REBUILT=<WORK>/out compares DIST with a rebuild made before, without
# making it again.)
#
# In a fresh Debian 12 root made by mmdebstrap (unshare mode, so no root
# rights are needed; packages from Debian's registry alone) it installs the
# packages of nimi-<version>.buildinfo at their versions (pinned by apt
# preferences; one the registry no longer serves is named and taken at the
# newest), unpacks the source archive, runs the set-up script for what the
# release needs besides (named too) and the release command from the
# unpacked archive. One line per file says identical or different (with
# diffoscope's summary where it is installed). It exits 0 only when every
# artifact is identical, but the signatures, and SHA256SUMS and the
# .buildinfo where packages had to be taken at other versions: those may
# differ in those packages' entries alone.
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT DIST)
    message(FATAL_ERROR "rebuild: give the release folder: cmake -D DIST=<folder> -P cmake/rebuild.cmake")
endif()
get_filename_component(DIST ${DIST} ABSOLUTE)
if(NOT WORK)
    set(WORK ${top}/build/rebuild)
endif()
get_filename_component(WORK ${WORK} ABSOLUTE)
file(GLOB buildinfo ${DIST}/nimi-*.buildinfo)
list(LENGTH buildinfo count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "rebuild: ${DIST} should hold one nimi-<version>.buildinfo: ${buildinfo}")
endif()
include(${top}/cmake/machines.cmake)
nimi_needs(needs rebuild)
nimi_missing(missing ${needs})
list(FILTER missing EXCLUDE REGEX "^diffoscope ") # it only explains a difference
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "rebuild: not installed: ${missing}.\n"
        "`cmake -D ONLY=rebuild -P cmake/setup.cmake` installs them.")
endif()
find_program(MMDEBSTRAP mmdebstrap)

# Reads the fields of a .buildinfo FILE: VERSION_OUT, ARCH_OUT and, in
# PACKAGES_OUT, its Installed-Build-Depends as "name:arch=version".
function(read_buildinfo file version_out arch_out packages_out)
    file(READ ${file} text)
    string(REGEX MATCH "\nVersion: ([^\n]+)" _ "${text}")
    set(${version_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    string(REGEX MATCH "\nBuild-Architecture: ([^\n]+)" _ "${text}")
    set(${arch_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    string(REGEX MATCH "\nInstalled-Build-Depends:\n(( [^\n]+\n)+)" _ "${text}")
    string(REGEX MATCHALL " ([^ ,\n]+) \\(= ([^)]+)\\)" entries "${CMAKE_MATCH_1}")
    list(TRANSFORM entries REPLACE "^ ([^ ]+) \\(= ([^)]+)\\)$" "\\1=\\2")
    set(${packages_out} "${entries}" PARENT_SCOPE)
endfunction()

read_buildinfo(${buildinfo} version build_arch packages)
set(archive nimi-${version}.tar.gz)
if(NOT EXISTS ${DIST}/${archive})
    message(FATAL_ERROR "rebuild: ${DIST} lacks the source archive ${archive}")
endif()
if(NOT REBUILT)
    file(REMOVE_RECURSE ${WORK})
    file(MAKE_DIRECTORY ${WORK}/in ${WORK}/out)
    file(COPY_FILE ${DIST}/${archive} ${WORK}/in/${archive})
    # The certificates this machine trusts, for npm's registry behind a
    # proxy that a fresh root would not know; they change no artifact.
    set(certificates /etc/ssl/certs/ca-certificates.crt)
    if(EXISTS ${certificates})
        file(COPY_FILE ${certificates} ${WORK}/in/host-ca.crt)
    else()
        file(WRITE ${WORK}/in/host-ca.crt "")
    endif()

    # Every package pinned to its version; this machine's architecture and
    # "all" installed, the others (the sysroots) only pinned, for the release
    # downloads them itself.
    set(preferences "")
    set(install "")
    set(wanted "")
    set(architectures ${build_arch})
    foreach(entry IN LISTS packages)
        string(REGEX MATCH "^([^:]+):([^=]+)=(.*)$" _ "${entry}")
        set(name ${CMAKE_MATCH_1})
        set(arch ${CMAKE_MATCH_2})
        set(pinned ${CMAKE_MATCH_3})
        if(arch STREQUAL build_arch OR arch STREQUAL all)
            list(APPEND install ${name})
            list(APPEND wanted ${name}=${pinned})
            string(APPEND preferences "Package: ${name}\nPin: version ${pinned}\nPin-Priority: 1001\n\n")
        else()
            list(APPEND architectures ${arch})
            list(APPEND wanted ${name}:${arch}=${pinned})
            string(APPEND preferences "Package: ${name}:${arch}\nPin: version ${pinned}\nPin-Priority: 1001\n\n")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES architectures)
    list(JOIN architectures "," architectures)
    file(WRITE ${WORK}/in/nimi-buildinfo.pref "${preferences}")

    # What runs inside the root: which versions the registry lacks, the
    # packages, the set-up for what else the release needs, the release. The
    # release runs under another umask, time zone, locale and job count than
    # a release is usually made with, none of which may change a byte.
    list(JOIN NIMI_TARGETS ";" targets)
    string(REGEX REPLACE "=[^;]*" "" names "${wanted}")
    list(JOIN names " " names)
    list(JOIN install " " install)
    list(JOIN wanted " " wanted)
    file(WRITE ${WORK}/in/inside.sh "set -eu
    cd /nimi-rebuild
    apt-cache madison ${names} | sed 's/^ *\\([^ ]*\\) *| *\\([^ ]*\\) *|.*/\\1=\\2/' >served.txt
    for wanted in ${wanted}; do grep -qxF \"$wanted\" served.txt || echo \"$wanted\"; done >unserved.txt
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ${install} >install.log
    tar -xzf ${archive}
    cd nimi-${version}
    cmake -D ONLY='build;release;web;${targets}' -P cmake/setup.cmake
    dpkg-query -W -f='\${Package} \${Version}\\n' | sort >../installed.txt
    umask 002
    TZ=NIMI-13:45 LANG=C.UTF-8 LC_ALL=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=1 \\
        cmake -D SOURCE_ARCHIVE=/nimi-rebuild/${archive} -P cmake/release.cmake
    ")

    message(STATUS "rebuild: nimi ${version} in a fresh Debian 12 root (${WORK}); this takes a while")
    execute_process(COMMAND ${MMDEBSTRAP} --mode=unshare --variant=apt --architectures=${architectures}
            "--setup-hook=mkdir -p \"$1/etc/apt/preferences.d\" \"$1/nimi-rebuild\""
            "--setup-hook=copy-in ${WORK}/in/nimi-buildinfo.pref /etc/apt/preferences.d"
            "--customize-hook=copy-in ${WORK}/in/${archive} ${WORK}/in/inside.sh ${WORK}/in/host-ca.crt /nimi-rebuild"
            "--customize-hook=chroot \"$1\" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/nimi-rebuild/host-ca.crt npm_config_cafile=/nimi-rebuild/host-ca.crt sh /nimi-rebuild/inside.sh"
            "--customize-hook=copy-out /nimi-rebuild/nimi-${version}/build/dist /nimi-rebuild/unserved.txt /nimi-rebuild/installed.txt ${WORK}/out"
            bookworm /dev/null ${NIMI_DEBIAN_MIRRORS}
        OUTPUT_FILE ${WORK}/mmdebstrap.log ERROR_FILE ${WORK}/mmdebstrap.log RESULT_VARIABLE failed)
    if(failed)
        execute_process(COMMAND tail -n 40 ${WORK}/mmdebstrap.log OUTPUT_VARIABLE said)
        message(FATAL_ERROR "rebuild: the root or the release in it failed (${WORK}/mmdebstrap.log):\n${said}")
    endif()
    set(REBUILT ${WORK}/out)

endif()
set(rebuilt ${REBUILT}/dist)

# What was taken at another version, and what was installed besides.
file(STRINGS ${REBUILT}/unserved.txt unserved)
set(other_versions "")
foreach(line IN LISTS unserved)
    string(REGEX REPLACE "[:=].*" "" name "${line}")
    list(APPEND other_versions ${name})
    message(STATUS "rebuild: the registry no longer serves ${line}: taken at the newest")
endforeach()
string(REGEX REPLACE "=[^;]*" "" listed "${packages}")
string(REGEX REPLACE ":[^;]*" "" listed "${listed}")
file(STRINGS ${REBUILT}/installed.txt installed)
set(besides "")
foreach(line IN LISTS installed)
    string(REGEX REPLACE " .*" "" name "${line}")
    if(NOT name IN_LIST listed)
        list(APPEND other_versions ${name})
        list(APPEND besides "${line}")
    endif()
endforeach()
if(besides)
    list(JOIN besides ", " shown)
    message(STATUS "rebuild: installed besides the .buildinfo's packages: ${shown}")
endif()

# The entries of the build records ORIGINAL and AGAIN that only one holds,
# and that those packages do not explain, in OUT.
function(unexplained_entries original again out)
    read_buildinfo(${original} _ _ one)
    read_buildinfo(${again} _ _ other)
    set(only_one ${one})
    set(only_other ${other})
    if(other)
        list(REMOVE_ITEM only_one ${other})
    endif()
    if(one)
        list(REMOVE_ITEM only_other ${one})
    endif()
    set(bad "")
    foreach(entry IN LISTS only_one only_other)
        string(REGEX REPLACE "[:=].*" "" name "${entry}")
        string(REGEX REPLACE "^[^=]*=" "" version "${entry}")
        # A package at its version in the root that the record made there no
        # longer names: those taken at other versions stopped depending on it.
        if(NOT name IN_LIST other_versions AND NOT "${name} ${version}" IN_LIST installed)
            list(APPEND bad ${entry})
        endif()
    endforeach()
    set(${out} "${bad}" PARENT_SCOPE)
endfunction()

# Signed files: a signed release's .rpm, zip (nimi.exe) and what lists
# their checksums, against the unsigned rebuild's. Each is compared once its
# signatures are taken off; SAME_OUT says whether it then is the same, SAID
# how it was compared.
set(scratch ${WORK}/compared)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(exe_sums "") # signed and unsigned nimi.exe checksums, in pairs

# An .rpm: rpmsign --delsign on a copy. It writes the signature header
# again with other padding, so where the bytes still differ the package is
# the same when rpm finds its header and payload digests good and they are
# the rebuild's: the signature covers exactly those.
function(same_rpm name same_out said_out)
    file(COPY_FILE ${DIST}/${name} ${scratch}/${name})
    execute_process(COMMAND rpmsign --delsign ${scratch}/${name} OUTPUT_QUIET ERROR_QUIET)
    file(SHA256 ${scratch}/${name} one)
    file(SHA256 ${rebuilt}/${name} other)
    if(one STREQUAL other)
        set(${same_out} ON PARENT_SCOPE)
        set(${said_out} "identical once rpmsign --delsign takes its signature off" PARENT_SCOPE)
        return()
    endif()
    set(digests "")
    foreach(file ${DIST}/${name} ${rebuilt}/${name})
        execute_process(COMMAND rpm -K --nosignature ${file} OUTPUT_QUIET ERROR_QUIET
            RESULT_VARIABLE bad)
        execute_process(COMMAND rpm -qp --nosignature --qf "%{SHA256HEADER} %{PAYLOADDIGEST}" ${file}
            OUTPUT_VARIABLE digest ERROR_QUIET)
        if(bad OR NOT digest MATCHES "^[0-9a-f]+ [0-9a-f]+$")
            set(${same_out} OFF PARENT_SCOPE)
            set(${said_out} "its digests do not check (rpm -K)" PARENT_SCOPE)
            return()
        endif()
        list(APPEND digests "${digest}")
    endforeach()
    list(GET digests 0 one)
    list(GET digests 1 other)
    if(one STREQUAL other)
        set(${same_out} ON PARENT_SCOPE)
        set(${said_out} "its header and payload, which the signature covers, identical (SHA-256 ${one})" PARENT_SCOPE)
    else()
        set(${same_out} OFF PARENT_SCOPE)
        set(${said_out} "header or payload differ: ${one} against ${other}" PARENT_SCOPE)
    endif()
endfunction()

# A zip: every member the same, in the same order with the same modes and
# times, each .exe once osslsigncode remove-signature takes its signature
# off. (The zip's own bytes follow from those.)
function(same_zip name same_out said_out)
    set(${same_out} OFF PARENT_SCOPE)
    set(sides signed unsigned)
    set(zips ${DIST}/${name} ${rebuilt}/${name})
    foreach(side zip IN ZIP_LISTS sides zips)
        # Mode, system, method, time and name of each member, in order.
        execute_process(COMMAND zipinfo -T -s ${zip} OUTPUT_VARIABLE listing ERROR_QUIET
            RESULT_VARIABLE bad)
        string(REGEX REPLACE "\n([^ \n]+ +[^ ]+ +[^ ]+) +[0-9]+ +[^ ]+ +" "\n\\1 " listing "\n${listing}")
        string(REGEX REPLACE "\n[0-9]+ files?,[^\n]*" "" listing "${listing}")
        string(REGEX REPLACE "^\nArchive:[^\n]*\n[^\n]*" "" ${side}_listing "${listing}")
        file(MAKE_DIRECTORY ${scratch}/${name}.${side})
        execute_process(COMMAND unzip -q -o ${zip} -d ${scratch}/${name}.${side} RESULT_VARIABLE bad_unzip)
        if(bad OR bad_unzip)
            set(${said_out} "${zip} does not unpack" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(NOT signed_listing STREQUAL unsigned_listing)
        set(${said_out} "its members, their order, modes or times differ" PARENT_SCOPE)
        return()
    endif()
    file(GLOB_RECURSE members RELATIVE ${scratch}/${name}.signed ${scratch}/${name}.signed/*)
    set(stripped "")
    set(sums "")
    foreach(member IN LISTS members)
        set(one ${scratch}/${name}.signed/${member})
        set(other ${scratch}/${name}.unsigned/${member})
        if(NOT EXISTS ${other})
            set(${said_out} "${member} is not in the rebuild's" PARENT_SCOPE)
            return()
        endif()
        file(SHA256 ${one} one_sum)
        file(SHA256 ${other} other_sum)
        if(member MATCHES "\\.exe$" AND NOT one_sum STREQUAL other_sum)
            execute_process(COMMAND osslsigncode remove-signature -in ${one} -out ${one}.unsigned
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE bad)
            if(bad)
                set(${said_out} "${member} differs, and has no signature to take off" PARENT_SCOPE)
                return()
            endif()
            list(APPEND sums ${one_sum} ${other_sum})
            file(SHA256 ${one}.unsigned one_sum)
            list(APPEND stripped ${member})
        endif()
        if(NOT one_sum STREQUAL other_sum)
            set(${said_out} "${member} differs" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(exe_sums ${exe_sums} ${sums} PARENT_SCOPE)
    set(${same_out} ON PARENT_SCOPE)
    if(stripped)
        list(JOIN stripped ", " stripped)
        set(${said_out} "every member identical, ${stripped} once osslsigncode remove-signature takes its signature off" PARENT_SCOPE)
    else()
        set(${said_out} "every member identical" PARENT_SCOPE)
    endif()
endfunction()

# An SBOM of a signed program: the same once the signed program's checksum
# is the unsigned one's, and the serial number, a name of the content, is
# left out.
function(same_sbom name same_out said_out)
    file(READ ${DIST}/${name} one)
    file(READ ${rebuilt}/${name} other)
    set(replaced "")
    set(pairs ${exe_sums})
    while(pairs)
        list(POP_FRONT pairs signed unsigned)
        string(FIND "${one}" "${signed}" at)
        if(at GREATER -1)
            string(REPLACE "${signed}" "${unsigned}" one "${one}")
            set(replaced ON)
        endif()
    endwhile()
    foreach(text one other)
        string(REGEX REPLACE "\"serialNumber\": \"[^\"]*\"" "\"serialNumber\": \"\"" ${text} "${${text}}")
    endforeach()
    if(replaced AND one STREQUAL other)
        set(${same_out} ON PARENT_SCOPE)
        set(${said_out} "identical but for the signed program's checksum and the serial number that names the content" PARENT_SCOPE)
    else()
        set(${same_out} OFF PARENT_SCOPE)
        set(${said_out} "" PARENT_SCOPE) # compared below, as any other file
    endif()
endfunction()

file(GLOB names RELATIVE ${DIST} LIST_DIRECTORIES false ${DIST}/*)
file(GLOB again RELATIVE ${rebuilt} LIST_DIRECTORIES false ${rebuilt}/*)
list(APPEND names ${again})
list(REMOVE_DUPLICATES names)
list(SORT names)
# What lists other files' checksums comes last, once those are judged.
foreach(last "\\.cdx\\.json$" "\\.buildinfo$" "^SHA256SUMS$")
    set(listing ${names})
    list(FILTER listing INCLUDE REGEX "${last}")
    list(FILTER names EXCLUDE REGEX "${last}")
    list(APPEND names ${listing})
endforeach()
find_program(DIFFOSCOPE diffoscope)
set(failed "")
set(stripped_files "") # the files identical once their signatures are off
set(accepted "")       # and those whose differences they or the packages explain
foreach(name IN LISTS names)
    if(name MATCHES "\\.asc$")
        message(STATUS "rebuild: ${name}: a signature, not made again")
        continue()
    elseif(NOT EXISTS ${rebuilt}/${name})
        message(STATUS "rebuild: ${name}: different: not made again")
        list(APPEND failed ${name})
        continue()
    elseif(NOT EXISTS ${DIST}/${name})
        message(STATUS "rebuild: ${name}: different: made again, but not in ${DIST}")
        list(APPEND failed ${name})
        continue()
    endif()
    file(SHA256 ${DIST}/${name} one)
    file(SHA256 ${rebuilt}/${name} other)
    if(one STREQUAL other)
        message(STATUS "rebuild: ${name}: identical")
        continue()
    endif()
    set(same OFF)
    set(said "")
    if(name MATCHES "\\.rpm$")
        same_rpm(${name} same said)
    elseif(name MATCHES "\\.zip$")
        same_zip(${name} same said)
    elseif(name MATCHES "\\.cdx\\.json$" AND exe_sums)
        same_sbom(${name} same said)
    endif()
    if(same)
        message(STATUS "rebuild: ${name}: ${said}")
        list(APPEND stripped_files ${name})
        continue()
    elseif(said)
        message(STATUS "rebuild: ${name}: different: ${said}")
        list(APPEND failed ${name})
        continue()
    endif()
    if(name MATCHES "\\.buildinfo$" AND (other_versions OR stripped_files))
        # Its checksums of the files judged above aside, and the packages
        # that signing or other versions explain.
        file(STRINGS ${DIST}/${name} one_lines)
        file(STRINGS ${rebuilt}/${name} other_lines)
        foreach(file IN LISTS stripped_files)
            list(FILTER one_lines EXCLUDE REGEX "^ [0-9a-f]+ [0-9]+ ${file}$")
            list(FILTER other_lines EXCLUDE REGEX "^ [0-9a-f]+ [0-9]+ ${file}$")
        endforeach()
        list(FILTER one_lines EXCLUDE REGEX "^ [^ ]+ \\(= [^)]+\\),?$")
        list(FILTER other_lines EXCLUDE REGEX "^ [^ ]+ \\(= [^)]+\\),?$")
        unexplained_entries(${DIST}/${name} ${rebuilt}/${name} bad)
        if(NOT bad AND one_lines STREQUAL other_lines)
            message(STATUS "rebuild: ${name}: different, in the checksums of the signed files and"
                " the entries of the packages that signing, other versions or the root explain alone")
            list(APPEND accepted ${name})
            continue()
        endif()
        list(JOIN bad ", " bad)
        message(STATUS "rebuild: ${name}: different, in entries of packages at their versions: ${bad}")
    elseif(name STREQUAL SHA256SUMS AND (stripped_files OR accepted))
        # Only the lines of the files judged above may differ.
        file(STRINGS ${DIST}/${name} one_lines)
        file(STRINGS ${rebuilt}/${name} other_lines)
        foreach(file IN LISTS stripped_files accepted)
            list(FILTER one_lines EXCLUDE REGEX "^[0-9a-f]+  ${file}$")
            list(FILTER other_lines EXCLUDE REGEX "^[0-9a-f]+  ${file}$")
        endforeach()
        if(one_lines STREQUAL other_lines)
            message(STATUS "rebuild: ${name}: different, in the checksums of the signed files"
                " and the build record alone")
            continue()
        endif()
        message(STATUS "rebuild: ${name}: different")
    else()
        set(summary "")
        if(DIFFOSCOPE)
            execute_process(COMMAND ${DIFFOSCOPE} --no-progress --text - ${DIST}/${name} ${rebuilt}/${name}
                OUTPUT_VARIABLE summary ERROR_QUIET)
            string(SUBSTRING "${summary}" 0 2000 summary)
            string(PREPEND summary "\n")
        endif()
        message(STATUS "rebuild: ${name}: different${summary}")
    endif()
    list(APPEND failed ${name})
endforeach()
if(failed)
    list(JOIN failed ", " failed)
    message(FATAL_ERROR "rebuild: not the same bytes: ${failed} (the rebuild is in ${rebuilt})")
endif()
message(STATUS "rebuild: every artifact of ${DIST} is made again the same")
