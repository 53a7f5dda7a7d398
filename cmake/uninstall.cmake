# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# An install that replaces nothing it did not make, and a removal of what
# `cmake --install` put into a prefix, and nothing else:
#
#     cmake --build build --target uninstall      (with sudo for /usr/local)
#
# The install rules write into a staging folder of the build first
# (install-stage.cmake); then install-record.cmake checks that no file of
# the prefix is in the way (one it did not install, one a package owns, a
# folder that is a symbolic link), copies each file beside its place under a
# temporary name, and moves them into place once all are whole, so a failed
# step leaves the prefix as it was. It notes in the build's
# nimi-installed.txt each file with its SHA-256, and the folders it had to
# make, which it leaves readable by all whatever the umask; removal
# (uninstall-record.cmake) deletes the files that still match, then those
# folders where they are empty. CPack's own installs (with DESTDIR, into its
# staging folder) go straight there and are not noted: a package's removal
# is its package manager's. build/install_manifest.txt is no guide, for
# cpack rewrites it.
#
# nimi_uninstall_begin() goes before the project's first install rule,
# nimi_uninstall_end() after its last.
set(NIMI_INSTALL_RECORD ${PROJECT_BINARY_DIR}/nimi-installed.txt)

# The folders under the prefix that the install may write into, and those
# above them, for the install to note each that is not there yet and the
# removal to know what a record may name.
set(NIMI_INSTALL_FOLDERS "")
foreach(dir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
        ${CMAKE_INSTALL_DATADIR}/licenses/nimi ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
    while(dir AND NOT dir STREQUAL ".")
        list(APPEND NIMI_INSTALL_FOLDERS ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES NIMI_INSTALL_FOLDERS)
list(SORT NIMI_INSTALL_FOLDERS ORDER DESCENDING) # a folder before its parent

function(nimi_uninstall_begin)
    install(CODE "set(NIMI_INSTALL_STAGE \"${PROJECT_BINARY_DIR}/install-stage\")")
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install/install-stage.cmake)
endfunction()

# The record, and the target that removes what it names.
function(nimi_uninstall_end)
    install(CODE "set(NIMI_INSTALL_RECORD \"${NIMI_INSTALL_RECORD}\")
set(NIMI_INSTALL_FOLDERS \"${NIMI_INSTALL_FOLDERS}\")")
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install/install-record.cmake)
    add_custom_target(uninstall
        COMMAND ${CMAKE_COMMAND} -D RECORD=${NIMI_INSTALL_RECORD} "-D FOLDERS=${NIMI_INSTALL_FOLDERS}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install/uninstall-record.cmake
        VERBATIM)
endfunction()
