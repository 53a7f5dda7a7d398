# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Installs nimi into a scratch PREFIX as the README shows it, under umask
# 077, over a prefix that has bin/ (setgid, group staff, as Debian's
# /usr/local has it) and share/man already; checks that what it made can be
# read by all and that bin/ kept its mode, then removes it as the README
# shows it, which must leave the prefix exactly as it was.
#   -D WAY=cmake -D BUILD=<build folder>       (cmake --install, then the uninstall target)
#   -D WAY=tarball -D FOLDER=<the archive's folder, unpacked>   (its install, then uninstall)
#   -D PREFIX=<a scratch folder>
#   -D FRESH=ON: the prefix is PREFIX/home/.local, which is not there yet, as
#   on a new account: the install makes it, and its removal removes it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
set(top ${PREFIX})
if(FRESH)
    file(MAKE_DIRECTORY ${PREFIX}/home)
    set(top ${PREFIX}/home)
    set(PREFIX ${top}/.local)
else()
    file(MAKE_DIRECTORY ${PREFIX}/bin ${PREFIX}/share/man)
    execute_process(COMMAND sh -c "chgrp staff bin 2>/dev/null; chmod 2775 bin" WORKING_DIRECTORY ${PREFIX})
endif()

function(listing out)
    execute_process(COMMAND find . -printf "%M %g %p\\n" COMMAND sort -k3
        WORKING_DIRECTORY ${top} OUTPUT_VARIABLE said COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${said}" PARENT_SCOPE)
endfunction()
listing(before)

if(WAY STREQUAL cmake)
    set(install ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
    set(uninstall ${CMAKE_COMMAND} --build ${BUILD} --target uninstall)
else()
    set(install ${FOLDER}/install ${PREFIX})
    set(uninstall ${PREFIX}/share/doc/nimi/uninstall)
endif()
execute_process(COMMAND sh -c "umask 077 && exec \"$@\"" sh ${install}
    OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the install failed:\n${said}")
endif()
listing(installed)
string(REGEX MATCHALL "\n[^\n]*" lines "\n${installed}")
string(REGEX MATCHALL "\n[^\n]*" there "\n${before}")
list(REMOVE_ITEM lines ${there}) # what was there keeps its mode, checked below
foreach(line IN LISTS lines)
    if(line MATCHES "^\n(d[^ ]+) [^ ]+ \\./bin$")
        if(NOT CMAKE_MATCH_1 STREQUAL "drwxrwsr-x")
            message(SEND_ERROR "the install changed bin/ to ${CMAKE_MATCH_1}")
        endif()
    elseif(line MATCHES "^\n(d[^ ]+) [^ ]+ (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "drwxr-xr-x")
        message(SEND_ERROR "the install made ${CMAKE_MATCH_2} ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\n(-[^ ]+) [^ ]+ (.+)$" AND NOT CMAKE_MATCH_1 MATCHES "^-rw.r--r--$|^-rwxr-xr-x$")
        message(SEND_ERROR "the install made ${CMAKE_MATCH_2} ${CMAKE_MATCH_1}")
    endif()
endforeach()
foreach(file bin/nimi share/man/man1/nimi.1.gz share/doc/nimi/NOTICES)
    if(NOT EXISTS ${PREFIX}/${file})
        message(SEND_ERROR "the install did not put ${file} into the prefix:\n${installed}")
    endif()
endforeach()
execute_process(COMMAND ${uninstall} OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
listing(after)
if(failed OR NOT after STREQUAL before)
    message(SEND_ERROR "the removal left the prefix\n${after}not as it was:\n${before}${said}")
endif()
file(REMOVE_RECURSE ${top})
