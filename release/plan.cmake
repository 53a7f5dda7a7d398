# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# What the release makes: CHECKS, the machines of ONLY, the tools they
# need, and what goes into their binaries, at the newest the apt lists have.

# A release that stops leaves no build/dist/ behind, not even an older one.
file(REMOVE_RECURSE ${dist})

# A release is of a commit: its source archive is HEAD, and its rebuilds
# are made from that archive, but this code and machines.json are read from
# the work tree; a tracked file changed and not committed would make files
# (the repositories' addresses, say) that the archive does not make again.
if(NOT SOURCE_ARCHIVE AND EXISTS ${top}/.git)
    execute_process(COMMAND git -C ${top} status --porcelain=v1 --untracked-files=no
        OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(changed)
        message(FATAL_ERROR "release: the work tree has changes that are not committed, which the"
            " release would read and its source archive (HEAD) not hold:\n${changed}\nCommit them, or"
            " put them aside (git stash), and run the release again.")
    endif()
endif()

# CHECKS=OFF makes the artifacts alone, untested (the rebuild's way: a file
# that is the release's byte for byte was tested by the release); no check
# changes a byte of them.
if(NOT DEFINED CHECKS)
    set(CHECKS ON)
endif()
if(NOT CHECKS)
    message(STATUS "release: the artifacts are made but not tested (CHECKS=OFF)")
endif()

# The machines released: all, or those of ONLY.
if(NOT DEFINED ONLY AND DEFINED NIMI_MACHINES)
    set(ONLY "${NIMI_MACHINES}")
endif()
set(partial "")
set(targets ${NIMI_TARGETS})
if(DEFINED ONLY)
    nimi_targets_named("${ONLY}" targets)
    if(NOT targets)
        message(FATAL_ERROR "release: ONLY names no machine; leave it out for them all")
    endif()
    if(NOT targets STREQUAL NIMI_TARGETS)
        list(JOIN targets ", " partial)
        message(STATUS "release: partial, for ${partial} alone")
    endif()
endif()
# This machine's build gives the manual page that the zip and the web page
# hold, and the screens the web page is tested against: it is made even
# where its own files are not released.
set(builds ${targets})
if(NOT NIMI_HOST_TARGET IN_LIST builds)
    list(PREPEND builds ${NIMI_HOST_TARGET})
endif()
set(web "") # (the web page is made of a WebAssembly row's module)
foreach(target IN LISTS targets)
    if(NIMI_${target}_SYSTEM STREQUAL wasi)
        set(web web)
    endif()
endforeach()

# A missing tool stops the release before anything is made.
set(jobs build release ${web} ${targets})
if(NIMI_SIGNING_KEY OR NIMI_CODESIGN_CERT)
    list(APPEND jobs signing)
endif()
nimi_needs(needs ${jobs})
nimi_missing(missing ${needs})
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "release: not installed: ${missing}.\n"
        "`cmake -P cmake/setup.cmake` installs every package the release needs.")
endif()
# Nor with a key that cannot sign.
nimi_signing_probe(${top}/build/release-probe)

# Nor does it build with anything older than the apt lists' newest of what
# goes into a binary; the other Linux machines' sysroots are made at the
# newest (or taken from the cache) now.
foreach(target IN LISTS targets)
    if(NIMI_${target}_WARNING)
        message(STATUS "release: warning: ${target}: ${NIMI_${target}_WARNING}")
    endif()
endforeach()
# The packages and SBOMs name machines.json's project contact, which stays
# a placeholder until the project has an address of its own.
if(NIMI_CONTACT MATCHES "@(example\\.(org|com|net)|[^>]*\\.(invalid|test|example))>$")
    message(STATUS "release: warning: the packages and SBOMs name the contact"
        " '${NIMI_CONTACT}', a placeholder: give machines.json's project contact a real"
        " address before this release is published")
endif()
nimi_links(links ${builds})
nimi_stale(stale _ ${links})
if(stale)
    list(JOIN stale ", " stale)
    message(FATAL_ERROR "release: what goes into the binaries has a newer version in the apt"
        " lists: ${stale}.\n`cmake -P cmake/setup.cmake` updates them.")
endif()
set(sysroot_machines "")
foreach(target IN LISTS targets)
    if(NIMI_${target}_SYSROOT AND NOT target STREQUAL NIMI_HOST_TARGET)
        list(APPEND sysroot_machines ${target})
    endif()
endforeach()
set(sysroots "")
if(sysroot_machines)
    execute_process(COMMAND ${NIMI_FORMATS} sysroot ${sysroot_machines} OUTPUT_VARIABLE sysroots
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" sysroots "${sysroots}")
endif()
foreach(target sysroot IN ZIP_LISTS sysroot_machines sysroots)
    # Its build is given the sysroot just found, and needs not ask apt.
    set(sysroot_args_${target} -DNIMI_SYSROOT=${sysroot} -DNIMI_SYSROOT_ASKED=ON)
endforeach()
