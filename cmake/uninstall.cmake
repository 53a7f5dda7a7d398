# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Removal of what `cmake --install` put into a prefix, and nothing else:
#
#     cmake --build build --target uninstall      (with sudo for /usr/local)
#
# The install notes, in the build's nimi-installed.txt, the files it wrote
# and the folders it had to make, which it leaves readable by all whatever
# the umask; removal deletes those files, then those folders where they are
# empty. CPack's own installs (with DESTDIR, into its
# staging folder) are not noted: a package's removal is its package
# manager's. build/install_manifest.txt is no guide, for cpack rewrites it.
#
# Included by a project: nimi_uninstall_begin() before its first install
# rule, nimi_uninstall_end() after its last. Run with -P (-D RECORD=...):
# removes what the record names.

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(NIMI_INSTALL_RECORD ${PROJECT_BINARY_DIR}/nimi-installed.txt)

    # The folders under the prefix that the install may make, deepest
    # first, each noted where it is not there yet.
    function(nimi_uninstall_begin)
        set(folders "")
        foreach(dir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
            while(dir AND NOT dir STREQUAL ".")
                list(APPEND folders ${dir})
                get_filename_component(dir ${dir} DIRECTORY)
            endwhile()
        endforeach()
        list(REMOVE_DUPLICATES folders)
        list(SORT folders ORDER DESCENDING) # a folder before its parent
        install(CODE "
            set(NIMI_MADE_FOLDERS \"\")
            if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
                foreach(dir ${folders})
                    if(NOT IS_DIRECTORY \${CMAKE_INSTALL_PREFIX}/\${dir})
                        list(APPEND NIMI_MADE_FOLDERS \${CMAKE_INSTALL_PREFIX}/\${dir})
                    endif()
                endforeach()
                # The prefix too, and the folders above it, where the install
                # makes them (~/.local on a new account), removed last.
                set(dir \${CMAKE_INSTALL_PREFIX})
                while(dir AND NOT IS_DIRECTORY \${dir})
                    list(APPEND NIMI_MADE_FOLDERS \${dir})
                    set(was \${dir})
                    get_filename_component(dir \${dir} DIRECTORY)
                    if(dir STREQUAL was)
                        break()
                    endif()
                endwhile()
            endif()")
    endfunction()

    # The record, and the target that removes what it names.
    function(nimi_uninstall_end)
        install(CODE "
            # The folders it made can be read by all, whatever the umask.
            foreach(dir IN LISTS NIMI_MADE_FOLDERS)
                if(IS_DIRECTORY \${dir}) # (a build for Windows has no manual page)
                    file(CHMOD \${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
                endif()
            endforeach()
            if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
                string(REPLACE \";\" \"\\n\" files \"\${CMAKE_INSTALL_MANIFEST_FILES}\")
                string(REPLACE \";\" \"\\n\" folders \"\${NIMI_MADE_FOLDERS}\")
                file(WRITE ${NIMI_INSTALL_RECORD} \"\${files}\\n--\\n\${folders}\\n\")
            endif()")
        add_custom_target(uninstall
            COMMAND ${CMAKE_COMMAND} -D RECORD=${NIMI_INSTALL_RECORD} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            VERBATIM)
    endfunction()
    return()
endif()

cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "uninstall: ${RECORD} is missing: nothing was installed from this build")
endif()
file(STRINGS ${RECORD} lines)
set(folders OFF)
foreach(line IN LISTS lines)
    if(line STREQUAL "--")
        set(folders ON)
    elseif(NOT line)
        continue()
    elseif(NOT folders)
        if(EXISTS ${line} OR IS_SYMLINK ${line})
            message(STATUS "uninstall: removing ${line}")
            file(REMOVE ${line})
        endif()
    elseif(IS_DIRECTORY ${line})
        file(GLOB left ${line}/*)
        if(NOT left)
            message(STATUS "uninstall: removing the folder ${line}")
            file(REMOVE_RECURSE ${line})
        endif()
    endif()
endforeach()
file(REMOVE ${RECORD})
