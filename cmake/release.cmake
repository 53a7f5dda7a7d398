# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes every release artifact of the commit checked out, tests each, and
# writes them with SHA256SUMS to build/dist/. Run at the project root:
#
#     cmake -P cmake/release.cmake
#
# Only the source archive is made from the work tree (from HEAD, with git);
# everything else is built from that archive, unpacked in build/release/, so
# a file missing from it fails the release. Every time stamp is clamped to
# SOURCE_DATE_EPOCH (by default the commit time of HEAD), archive members are
# sorted with fixed owners and modes, so the same commit gives the same bytes.
cmake_minimum_required(VERSION 3.25)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
include(${top}/cmake/machines.cmake)
set(scratch ${top}/build/release)
set(out ${scratch}/dist)  # becomes build/dist once all is made and tested
set(dist ${top}/build/dist)

# Runs a command; on failure stops the release with what it printed.
function(run what)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: ${what} failed:\n${said}")
    endif()
endfunction()

# A release that stops leaves no build/dist/ behind, not even an older one.
file(REMOVE_RECURSE ${dist})

# A missing tool stops the release before anything is made.
set(needed
    "git:git" "gzip:gzip" "tar:tar" "zip:zip" "unzip:unzip" "groff:groff-base"
    "ninja:ninja-build" "g++:g++" "dpkg-deb:dpkg" "lintian:lintian"
    "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix"
    "x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64" "wine:wine wine64")
foreach(machine IN LISTS NIMI_LINUX_MACHINES)
    if(NIMI_${machine}_EMULATOR)
        list(APPEND needed "${NIMI_${machine}_TRIPLE}-g++:g++-${NIMI_${machine}_TRIPLE}"
                           "${NIMI_${machine}_EMULATOR}:qemu-user-static")
    endif()
endforeach()
set(missing "")
foreach(entry IN LISTS needed)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 package)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
        list(APPEND missing ${package})
    endif()
endforeach()
find_path(gtest_header gtest/gtest.h PATHS /usr/include /usr/local/include)
if(NOT gtest_header)
    list(APPEND missing libgtest-dev)
endif()
if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "release: tools are missing; install the Debian packages: ${missing}")
endif()

file(READ ${top}/CMakeLists.txt project)
string(REGEX MATCH "project\\(nimi[^)]*VERSION ([0-9.]+)" _ "${project}")
set(version ${CMAKE_MATCH_1})
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${top} log -1 --format=%ct HEAD
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
message(STATUS "release: nimi ${version}, time stamps at ${epoch}")
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${out} ${scratch}/check) # check/: each artifact unpacked for its test

# Writes the gzip-compressed tar archive OUT of folder NAME in DIR: members
# sorted, owned by 0/0, dated SOURCE_DATE_EPOCH, modes 0755 and 0644.
function(pack_tar dir name archive)
    execute_process(
        COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
            --mode=u+rwX,go=rX --format=ustar -C ${dir} -cf - ${name}
        COMMAND gzip -9n
        OUTPUT_FILE ${archive} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: packing ${archive} failed")
    endif()
endfunction()

# The source archive: every tracked file of HEAD, and the time stamp.
set(source nimi-${version})
message(STATUS "release: ${source}.tar.gz")
execute_process(
    COMMAND git -C ${top} -c tar.umask=022 archive --format=tar --prefix=${source}/
        --add-virtual-file=${source}/SOURCE_DATE_EPOCH:${epoch} HEAD
    COMMAND gzip -9n
    OUTPUT_FILE ${out}/${source}.tar.gz RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "release: git archive failed")
endif()
run("unpacking the source archive" tar -xzf ${out}/${source}.tar.gz -C ${scratch})
set(src ${scratch}/${source})
file(READ ${src}/SOURCE_DATE_EPOCH epoch) # what a build of the archive alone would use
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

# Configures and builds the source archive in build/release/<name>.
function(build name)
    message(STATUS "release: building ${name}")
    run("configuring ${name}" ${CMAKE_COMMAND} -S ${src} -B ${scratch}/${name} -G Ninja
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON ${ARGN})
    run("building ${name}" ${CMAKE_COMMAND} --build ${scratch}/${name})
endfunction()

# The test program, native, which runs the piped cases and the model against
# any build of nimi.
build(tests -DNIMI_TESTS=ON -DNIMI_MEMCHECK=OFF -DNIMI_WINDOWS_TESTS=OFF -DNIMI_MACHINE_TESTS=OFF)
set(nimi_tests ${scratch}/tests/tests/nimi_tests)
function(test_program what filter)
    message(STATUS "release: testing ${what}")
    run("testing ${what}" ${nimi_tests} --gtest_brief=1 --gtest_filter=${filter} ${ARGN})
endfunction()

# Linux: per machine, an archive that unpacks into a prefix, and a .deb.
foreach(machine IN LISTS NIMI_LINUX_MACHINES)
    set(emulator ${NIMI_${machine}_EMULATOR})
    set(toolchain "")
    if(emulator)
        set(toolchain --toolchain ${src}/cmake/linux-cross.cmake -DNIMI_MACHINE=${machine})
    endif()
    build(${machine} ${toolchain})
    set(name nimi-${version}-${machine}-linux)
    message(STATUS "release: ${name}.tar.gz")
    run("installing ${name}" ${CMAKE_COMMAND} --install ${scratch}/${machine}
        --prefix ${scratch}/stage/${name} --strip)
    file(COPY ${src}/README.md ${src}/LICENSE ${src}/NEWS.md
        DESTINATION ${scratch}/stage/${name}/share/doc/nimi)
    pack_tar(${scratch}/stage ${name} ${out}/${name}.tar.gz)
    run("unpacking ${name}" tar -xzf ${out}/${name}.tar.gz -C ${scratch}/check)
    test_program(${name} "Replies/Piped.*:Model.*" -- ${emulator} ${scratch}/check/${name}/bin/nimi)

    set(deb nimi_${version}_${NIMI_${machine}_DEBARCH}.deb)
    message(STATUS "release: ${deb}")
    # The .deb's ar container takes its members' modes from files that
    # CPack writes, so the umask must be fixed for it.
    run("packing ${deb}" sh -c "umask 022 && exec cpack -G DEB -B \"$1\" --config \"$2\"" sh
        ${scratch}/${machine}/deb ${scratch}/${machine}/CPackConfig.cmake)
    file(RENAME ${scratch}/${machine}/deb/${deb} ${out}/${deb})
    run("checking ${deb}" ${CMAKE_COMMAND} -D DEB=${out}/${deb} -D DPKG_DEB=dpkg-deb
        -D LINTIAN=lintian -P ${src}/tests/package.cmake)
endforeach()

# Windows: a zip with nimi.exe and, with CR LF line ends, the README, the
# licence and the manual page rendered as text.
build(windows --toolchain ${src}/cmake/mingw-w64-x86_64.cmake)
set(name nimi-${version}-x86_64-windows)
set(folder ${scratch}/zip/${name})
message(STATUS "release: ${name}.zip")
run("installing nimi.exe" ${CMAKE_COMMAND} --install ${scratch}/windows
    --prefix ${scratch}/windows/stage --strip)
file(COPY ${scratch}/windows/stage/bin/nimi.exe DESTINATION ${folder})
execute_process(COMMAND groff -man -Tutf8 -P-cbou ${scratch}/x86_64/nimi.1
    OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
file(READ ${src}/README.md readme)
file(READ ${src}/LICENSE licence)
set(files README LICENSE MANUAL)
set(texts readme licence manual)
foreach(file text IN ZIP_LISTS files texts)
    string(REPLACE "\n" "\r\n" crlf "${${text}}")
    file(WRITE ${folder}/${file}.txt "${crlf}")
endforeach()
# zip stores each member's mode and local time: fix both, and the order.
file(GLOB members RELATIVE ${scratch}/zip ${folder}/*)
list(SORT members)
file(CHMOD_RECURSE ${scratch}/zip PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${folder} ${folder}/nimi.exe PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND touch -d @${epoch} ${name} ${members}
    WORKING_DIRECTORY ${scratch}/zip COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -9 -q ${out}/${name}.zip ${name}/ ${members}
    WORKING_DIRECTORY ${scratch}/zip COMMAND_ERROR_IS_FATAL ANY)
run("unpacking ${name}" unzip -q ${out}/${name}.zip -d ${scratch}/check)
set(prefix ${scratch}/wineprefix)
set(wine ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
run("creating a Wine prefix" ${wine} wineboot --init)
test_program(${name} "Replies/Piped.*" --eol=crlf -- ${wine} ${scratch}/check/${name}/nimi.exe)
run("checking nimi.exe's ASLR and DEP" ${CMAKE_COMMAND} -D PROGRAM=${scratch}/check/${name}/nimi.exe
    -D OBJDUMP=x86_64-w64-mingw32-objdump -P ${src}/tests/hardening.cmake)

# The checksums, in the format sha256sum -c reads, then the release in place.
file(GLOB artifacts RELATIVE ${out} ${out}/*)
list(SORT artifacts)
set(sums "")
foreach(artifact IN LISTS artifacts)
    file(SHA256 ${out}/${artifact} sum)
    string(APPEND sums "${sum}  ${artifact}\n")
endforeach()
file(WRITE ${out}/SHA256SUMS "${sums}")
file(RENAME ${out} ${dist})
message(STATUS "release: build/dist/ holds\n${sums}")
