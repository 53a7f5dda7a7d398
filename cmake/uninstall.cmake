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
# nimi_uninstall_begin() goes before the project's first install rule,
# nimi_uninstall_end() after its last. The install runs
# install-folders.cmake first and install-record.cmake last; the target runs
# uninstall-record.cmake.
set(NIMI_INSTALL_RECORD ${PROJECT_BINARY_DIR}/nimi-installed.txt)

# The folders under the prefix that the install may make, deepest first,
# for the install to note each that is not there yet.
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
    install(CODE "set(NIMI_INSTALL_FOLDERS \"${folders}\")")
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install-folders.cmake)
endfunction()

# The record, and the target that removes what it names.
function(nimi_uninstall_end)
    install(CODE "set(NIMI_INSTALL_RECORD \"${NIMI_INSTALL_RECORD}\")")
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install-record.cmake)
    add_custom_target(uninstall
        COMMAND ${CMAKE_COMMAND} -D RECORD=${NIMI_INSTALL_RECORD}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/uninstall-record.cmake
        VERBATIM)
endfunction()
