# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by the install after its last file (cmake/uninstall.cmake): the
# folders it made (NIMI_MADE_FOLDERS, from install-folders.cmake) readable by
# all, whatever the umask, and the record NIMI_INSTALL_RECORD of the files
# it wrote and those folders, which uninstall-record.cmake reads.
foreach(dir IN LISTS NIMI_MADE_FOLDERS)
    if(IS_DIRECTORY ${dir}) # (a build for Windows has no manual page)
        file(CHMOD ${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
if("$ENV{DESTDIR}" STREQUAL "")
    string(REPLACE ";" "\n" files "${CMAKE_INSTALL_MANIFEST_FILES}")
    string(REPLACE ";" "\n" folders "${NIMI_MADE_FOLDERS}")
    file(WRITE ${NIMI_INSTALL_RECORD} "${files}\n--\n${folders}\n")
endif()
