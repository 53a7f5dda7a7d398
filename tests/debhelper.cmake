# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Builds nimi as a Debian packager would: the source archive of HEAD, with a
# minimal debian/ written here (dh with the cmake build system, Debian's
# flags, a dynamic build with its tests), in a fresh Debian 12 root made by
# mmdebstrap (unshare mode) with only the build's packages and lintian, the
# network cut off for the build. Fails unless it builds, every test passes
# or skips with its reason, lintian finds no error or warning in the .deb,
# its Depends come from shlibdeps, and its notices say it is linked
# dynamically, with none of the static build's words.
#   -D SOURCE=<the repository> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/machines.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/changelog.cmake)
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/in ${DIR}/out)
file(READ ${SOURCE}/CMakeLists.txt project)
string(REGEX MATCH "project\\(nimi[^)]*VERSION ([0-9.]+)" _ "${project}")
set(version ${CMAKE_MATCH_1})
set(PROJECT_VERSION ${version}) # which the changelog checks NEWS.md against
string(REGEX MATCH "set\\(NIMI_MAINTAINER \"([^\"]+)\"" _ "${project}")
set(maintainer ${CMAKE_MATCH_1})
set(tree nimi-${version})
execute_process(COMMAND git -C ${SOURCE} archive --format=tar --prefix=${tree}/ HEAD
    COMMAND tar -x -C ${DIR}/in COMMAND_ERROR_IS_FATAL ANY)

# debian/, as short as dh allows: a native package, so no orig tarball.
set(debian ${DIR}/in/${tree}/debian)
file(WRITE ${debian}/source/format "3.0 (native)\n")
file(WRITE ${debian}/control "Source: nimi
Section: utils
Priority: optional
Maintainer: ${maintainer}
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: nimi
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: shows three small arrays and asks for your name in Finnish
 nimi writes three arrays it keeps in memory, asks for your name in
 Finnish, reads one word and shows it back.
")
file(WRITE ${debian}/rules "#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all
%:
\tdh $@ --buildsystem=cmake

override_dh_auto_configure:
\tdh_auto_configure -- -DNIMI_STATIC=OFF -DNIMI_TESTS=ON -DNIMI_MACHINES=
")
file(CHMOD ${debian}/rules PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The changelog and the copyright file's licence as the .deb of CPack has them.
nimi_changelog(debian ${SOURCE}/NEWS.md "${maintainer}" changelog)
file(WRITE ${debian}/changelog "${changelog}")
nimi_debian_licence_text(${SOURCE}/LICENSE licence)
file(WRITE ${debian}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: nimi

Files: *
Copyright: 2026 The nimi developers
License: MIT

License: MIT
${licence}
")

# Inside the root: the build with no network, then lintian and what the
# checks below read.
file(WRITE ${DIR}/in/inside.sh "set -eu
cd /nimi-dh/${tree}
status=0
unshare --net sh -c 'dpkg-buildpackage -b -uc -us' >../build.log 2>&1 || status=$?
echo $status >../build.status
[ $status = 0 ] || exit 0
cd ..
lintian --fail-on error,warning nimi_${version}_*.deb >lintian.log 2>&1 || echo $? >lintian.status
deb=$(ls nimi_${version}_*.deb)
dpkg-deb -f $deb Depends >depends.txt
dpkg-deb -x $deb unpacked
")
execute_process(COMMAND mmdebstrap --mode=unshare --variant=apt
        --include=build-essential,debhelper,cmake,libgtest-dev,lintian
        "--customize-hook=mkdir -p \"$1/nimi-dh\""
        "--customize-hook=copy-in ${DIR}/in/${tree} ${DIR}/in/inside.sh /nimi-dh"
        "--customize-hook=chroot \"$1\" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 sh /nimi-dh/inside.sh"
        "--customize-hook=sync-out /nimi-dh ${DIR}/out"
        bookworm /dev/null ${NIMI_DEBIAN_MIRRORS}
    OUTPUT_FILE ${DIR}/mmdebstrap.log ERROR_FILE ${DIR}/mmdebstrap.log RESULT_VARIABLE failed)
if(failed)
    execute_process(COMMAND tail -n 30 ${DIR}/mmdebstrap.log OUTPUT_VARIABLE said)
    message(FATAL_ERROR "the root could not be made (${DIR}/mmdebstrap.log):\n${said}")
endif()
set(out ${DIR}/out)
file(READ ${out}/build.status status)
file(READ ${out}/build.log log)
string(STRIP "${status}" status)
if(NOT status STREQUAL 0)
    string(LENGTH "${log}" length)
    math(EXPR from "${length} - 4000")
    if(from LESS 0)
        set(from 0)
    endif()
    string(SUBSTRING "${log}" ${from} -1 tail)
    message(FATAL_ERROR "dpkg-buildpackage failed (${out}/build.log):\n${tail}")
endif()

# Every test passed or skipped, each skip with its reason.
if(NOT log MATCHES "\n[^\n]*100% tests passed, 0 tests failed out of ([0-9]+)")
    message(SEND_ERROR "the tests did not all pass (${out}/build.log)")
endif()
message(STATUS "debhelper: ${CMAKE_MATCH_1} tests, none failed")
# (CMake's skips say "skipped: <reason>", GoogleTest's the reason after
# "Skipped"; the verbose build log shows each command too, quoted.)
string(REGEX MATCHALL "skipped: [^\n\"]*|Skipped\n[^\n]+" skips "${log}")
list(TRANSFORM skips REPLACE "^Skipped\n" "skipped: ")
list(REMOVE_DUPLICATES skips)
foreach(skip IN LISTS skips)
    message(STATUS "debhelper: ${skip}")
endforeach()
string(REGEX MATCHALL "\\*\\*\\*Skipped" skipped "${log}")
list(LENGTH skipped count)
list(LENGTH skips reasons)
if(count GREATER 0 AND reasons EQUAL 0)
    message(SEND_ERROR "${count} tests skipped without saying why")
endif()

if(EXISTS ${out}/lintian.status)
    file(READ ${out}/lintian.log said)
    message(SEND_ERROR "lintian finds errors or warnings in the .deb:\n${said}")
endif()
file(READ ${out}/depends.txt depends)
if(NOT depends MATCHES "libc6 \\(>= [^)]+\\)" OR NOT depends MATCHES "libstdc\\+\\+6")
    message(SEND_ERROR "the .deb's Depends does not name the libraries it loads: ${depends}")
endif()
set(notices ${out}/unpacked/usr/share/doc/nimi/NOTICES)
file(READ ${notices} said)
if(NOT said MATCHES "bin/nimi is linked dynamically" OR said MATCHES "statically")
    message(SEND_ERROR "the notices of the dynamic build say otherwise:\n${said}")
endif()
file(REMOVE_RECURSE ${DIR})
