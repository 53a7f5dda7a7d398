# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The sysroot of a Linux machine of machines.cmake that is not this one: its
# row's SYSROOT packages, of its own Debian architecture, at the newest
# version that the apt lists hold, taken as files (apt-get download, checked
# against the SHA-256 of the signed lists, then dpkg-deb -x) rather than
# installed, so that an architecture whose security build lags behind this
# machine's does not hold the others back. Each sysroot carries a dpkg
# database of what it holds (var/lib/dpkg), so that dpkg-query --admindir
# says which package owns a file linked from it, as it does for this
# machine's own. Sysroots and packages are kept in a cache, named by the
# packages' versions: $NIMI_CACHE, else $XDG_CACHE_HOME/nimi, else
# ~/.cache/nimi.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

# The newest version of each package:arch in ARGN, in the same order, in
# OUT; stops, naming the set-up command, where the lists hold none.
function(nimi_newest_versions target out)
    nimi_apt_policy(${ARGN})
    set(versions "")
    foreach(package IN LISTS ARGN)
        nimi_apt_versions(${package} _ candidate)
        if(candidate STREQUAL "(none)")
            message(FATAL_ERROR "nimi: the apt lists hold no ${package}, which the sysroot of"
                " ${target} is made of: `cmake -D ONLY=${target} -P cmake/setup.cmake` adds"
                " its architecture and updates them")
        endif()
        list(APPEND versions "${candidate}")
    endforeach()
    set(${out} "${versions}" PARENT_SCOPE)
endfunction()

# Runs a command that must succeed; its output is shown only if it fails.
function(nimi_sysroot_run what)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "nimi: ${what} failed:\n${said}")
    endif()
endfunction()

# The SYSROOT packages of TARGET as package:arch, in OUT.
function(nimi_sysroot_wanted target out)
    set(packages ${NIMI_${target}_SYSROOT})
    list(TRANSFORM packages APPEND :${NIMI_${target}_DEBARCH})
    set(${out} ${packages} PARENT_SCOPE)
endfunction()

# The sysroot of TARGET in OUT, made where it is not in the cache yet.
function(nimi_sysroot target out)
    set(arch ${NIMI_${target}_DEBARCH})
    nimi_sysroot_wanted(${target} packages)
    nimi_newest_versions(${target} versions ${packages})

    if(DEFINED ENV{NIMI_CACHE})
        set(cache $ENV{NIMI_CACHE})
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(cache $ENV{XDG_CACHE_HOME}/nimi)
    else()
        set(cache $ENV{HOME}/.cache/nimi)
    endif()
    set(debs "")
    foreach(package version IN ZIP_LISTS NIMI_${target}_SYSROOT versions)
        string(REPLACE ":" "%3a" name "${package}_${version}_${arch}.deb")
        list(APPEND debs ${cache}/debs/${name})
    endforeach()
    string(SHA256 key "${debs}")
    string(SUBSTRING ${key} 0 16 key)
    set(root ${cache}/sysroot/${target}-${key})
    set(${out} ${root} PARENT_SCOPE)
    if(EXISTS ${root}/var/lib/dpkg/status)
        return()
    endif()
    # One maker at a time: builds of several trees may want it at once.
    file(MAKE_DIRECTORY ${cache}/sysroot)
    file(LOCK ${cache}/sysroot/${target}.lock GUARD FUNCTION TIMEOUT 600)
    if(EXISTS ${root}/var/lib/dpkg/status)
        return()
    endif()

    # Each package as the signed lists describe it: a cached file is used
    # only where its SHA-256 is theirs. (One apt-cache for all: each reads
    # every list.)
    file(MAKE_DIRECTORY ${cache}/debs)
    set(wanted "")
    foreach(package version IN ZIP_LISTS packages versions)
        list(APPEND wanted ${package}=${version})
    endforeach()
    execute_process(COMMAND apt-cache show --no-all-versions ${wanted}
        OUTPUT_VARIABLE records COMMAND_ERROR_IS_FATAL ANY)
    foreach(package deb version IN ZIP_LISTS packages debs versions)
        string(REGEX REPLACE ":.*" "" name ${package})
        string(REGEX REPLACE "([+.])" "\\\\\\1" name "${name}")
        string(REGEX MATCH "(^|\n)Package: ${name}\n[^\n]*(\n[^\n]+)*\nSHA256: ([0-9a-f]+)" _ "${records}")
        set(want ${CMAKE_MATCH_3})
        set(got "")
        if(EXISTS ${deb})
            file(SHA256 ${deb} got)
        endif()
        if(NOT got STREQUAL want)
            message(STATUS "nimi: downloading ${package} ${version}")
            nimi_sysroot_run("downloading ${package}=${version}" apt-get download -q
                -o APT::Sandbox::User=root ${package}=${version} WORKING_DIRECTORY ${cache}/debs)
            file(SHA256 ${deb} got)
            if(NOT got STREQUAL want)
                file(REMOVE ${deb})
                message(FATAL_ERROR "nimi: ${deb} is not the file the apt lists name (SHA-256 ${want})")
            endif()
        endif()
    endforeach()

    # Unpacked beside the sysroot's place, and moved there once whole.
    set(partial ${root}.partial)
    file(REMOVE_RECURSE ${partial})
    file(MAKE_DIRECTORY ${partial}/var/lib/dpkg/info)
    set(status "")
    foreach(package deb IN ZIP_LISTS packages debs)
        nimi_sysroot_run("unpacking ${deb}" dpkg-deb -x ${deb} ${partial})
        execute_process(COMMAND dpkg-deb -f ${deb} OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX REPLACE "^(Package: [^\n]+\n)" "\\1Status: install ok installed\n" control "${control}")
        string(APPEND status "${control}\n")
        # The files list as dpkg keeps it: "/." for the root, no ./ or trailing /.
        execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -t
            COMMAND sed -e "s,^\\./,/," -e "s,\\(.\\)/$,\\1," -e "s,^/$,/.,"
            OUTPUT_FILE ${partial}/var/lib/dpkg/info/${package}.list COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    # Links to absolute paths (/lib64/ld64.so.2, libm.so) made relative, so
    # that they lead into the sysroot rather than to this machine's files.
    execute_process(COMMAND find ${partial} -lname /* OUTPUT_VARIABLE links
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" links "${links}")
    foreach(link IN LISTS links)
        file(READ_SYMLINK ${link} to)
        get_filename_component(folder ${link} DIRECTORY)
        file(RELATIVE_PATH to ${folder} ${partial}${to})
        file(REMOVE ${link})
        file(CREATE_LINK ${to} ${link} SYMBOLIC)
    endforeach()
    file(WRITE ${partial}/var/lib/dpkg/status "${status}")
    file(WRITE ${partial}/var/lib/dpkg/info/format "1\n") # files lists named <package>:<arch>.list
    file(REMOVE_RECURSE ${root})
    file(RENAME ${partial} ${root})
endfunction()

# The packages of SYSROOT's dpkg database, as "name:arch (= version)" in OUT.
function(nimi_sysroot_packages sysroot out)
    execute_process(COMMAND dpkg-query --admindir=${sysroot}/var/lib/dpkg -W
            "-f=\${Package}:\${Architecture} (= \${Version})\n"
        OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" listed "${listed}")
    set(${out} "${listed}" PARENT_SCOPE)
endfunction()
