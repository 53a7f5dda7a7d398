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
find_program(MMDEBSTRAP mmdebstrap)
if(NOT MMDEBSTRAP)
    message(FATAL_ERROR "rebuild: not installed: mmdebstrap (mmdebstrap, uidmap)")
endif()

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
    # packages, the set-up for what else the release needs, the release.
    include(${top}/cmake/machines.cmake)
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
    cmake -D SOURCE_ARCHIVE=/nimi-rebuild/${archive} -P cmake/release.cmake
    ")

    message(STATUS "rebuild: nimi ${version} in a fresh Debian 12 root (${WORK}); this takes a while")
    set(mirrors "deb http://deb.debian.org/debian bookworm main"
        "deb http://deb.debian.org/debian bookworm-updates main"
        "deb http://deb.debian.org/debian-security bookworm-security main")
    execute_process(COMMAND ${MMDEBSTRAP} --mode=unshare --variant=apt --architectures=${architectures}
            "--setup-hook=mkdir -p \"$1/etc/apt/preferences.d\" \"$1/nimi-rebuild\""
            "--setup-hook=copy-in ${WORK}/in/nimi-buildinfo.pref /etc/apt/preferences.d"
            "--customize-hook=copy-in ${WORK}/in/${archive} ${WORK}/in/inside.sh ${WORK}/in/host-ca.crt /nimi-rebuild"
            "--customize-hook=chroot \"$1\" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/nimi-rebuild/host-ca.crt npm_config_cafile=/nimi-rebuild/host-ca.crt sh /nimi-rebuild/inside.sh"
            "--customize-hook=copy-out /nimi-rebuild/nimi-${version}/build/dist /nimi-rebuild/unserved.txt /nimi-rebuild/installed.txt ${WORK}/out"
            bookworm /dev/null ${mirrors}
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

file(GLOB names RELATIVE ${DIST} LIST_DIRECTORIES false ${DIST}/*)
file(GLOB again RELATIVE ${rebuilt} LIST_DIRECTORIES false ${rebuilt}/*)
list(APPEND names ${again})
list(REMOVE_DUPLICATES names)
list(SORT names)
find_program(DIFFOSCOPE diffoscope)
set(failed "")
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
    if(name MATCHES "\\.buildinfo$" AND other_versions)
        unexplained_entries(${DIST}/${name} ${rebuilt}/${name} bad)
        if(NOT bad)
            message(STATUS "rebuild: ${name}: different, in the entries of the packages taken at"
                " another version or installed besides alone")
            continue()
        endif()
        list(JOIN bad ", " bad)
        message(STATUS "rebuild: ${name}: different, in entries of packages at their versions: ${bad}")
    elseif(name STREQUAL SHA256SUMS AND other_versions)
        # Only the build record's line may differ.
        file(STRINGS ${DIST}/${name} one_lines)
        file(STRINGS ${rebuilt}/${name} other_lines)
        list(FILTER one_lines EXCLUDE REGEX "\\.buildinfo$")
        list(FILTER other_lines EXCLUDE REGEX "\\.buildinfo$")
        if(one_lines STREQUAL other_lines)
            message(STATUS "rebuild: ${name}: different, in the build record's checksum alone")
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
