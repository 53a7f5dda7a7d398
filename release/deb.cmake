# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the .deb of a build with CPack, in DIR, and checks it: its fields,
# its files, its Built-Using field against what dpkg-query says of this
# machine's packages (and Static-Built-Using the same), its copyright file
# with python3-debian's strict DEP-5 parser where PYTHON is given, its
# install into a scratch root and its removal, and where LINTIAN is given,
# lintian's verdict: no error, no warning and no override that matches
# nothing. The release makes its .deb packages this way too.
#   -D CONFIG=<build>/CPackConfig.cmake -D DIR=<a scratch folder>
#   [-D LINTIAN=<lintian>] [-D PYTHON=<a python3 with python3-debian>]
#   [-D BINARY=<the binary the .deb must hold>]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
find_program(DPKG_DEB dpkg-deb REQUIRED)
nimi_cpack(DEB ${CONFIG} ${DIR} DEB)

execute_process(COMMAND ${DPKG_DEB} -f ${DEB} Package Section
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${DPKG_DEB} -c ${DEB}
    OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
foreach(expected "Package: nimi\n" "Section: utils\n" " ./usr/bin/nimi\n"
                 " ./usr/share/man/man1/nimi.1.gz\n" " ./usr/share/doc/nimi/copyright\n"
                 " ./usr/share/doc/nimi/changelog.gz\n" " ./usr/share/doc/nimi/README.md.gz\n")
    string(FIND "${fields}${files}" "${expected}" at)
    if(at LESS 0)
        message(SEND_ERROR "${DEB} lacks '${expected}':\n${fields}${files}")
    endif()
endforeach()

# A static nimi names the source packages of what it holds, as installed
# here or unpacked in its sysroot; the C library and the C++ library that
# its compiler links are among them. A dynamic one holds no library and
# names none.
get_filename_component(build ${CONFIG} DIRECTORY)
load_cache(${build} READ_WITH_PREFIX "" NIMI_LINKAGE NIMI_SYSROOT CMAKE_EXE_LINKER_FLAGS)
set(query dpkg-query)
set(link_flags "")
if(NIMI_SYSROOT)
    set(query dpkg-query --admindir=${NIMI_SYSROOT}/var/lib/dpkg)
    separate_arguments(link_flags UNIX_COMMAND "--sysroot=${NIMI_SYSROOT} ${CMAKE_EXE_LINKER_FLAGS}")
endif()
# The compiler that built it, as components.tsv names it.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/components.cmake)
nimi_read_components(${build}/components.tsv _ compiler)
nimi_component_fields("${compiler}")
set(cxx ${component_files})
execute_process(COMMAND ${DPKG_DEB} -f ${DEB} Built-Using
    OUTPUT_VARIABLE built_using OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NIMI_LINKAGE MATCHES "^static")
    execute_process(COMMAND ${query} -W "-f=\${source:Package} (= \${source:Version})\n"
        OUTPUT_VARIABLE installed COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE ", " ";" entries "${built_using}")
    foreach(entry IN LISTS entries)
        string(FIND "\n${installed}" "\n${entry}\n" at)
        if(at LESS 0)
            message(SEND_ERROR "${DEB}: Built-Using names '${entry}', which no package here comes from")
        endif()
    endforeach()
    foreach(library libc.a libstdc++.a)
        execute_process(COMMAND ${cxx} ${link_flags} -print-file-name=${library}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        file(REAL_PATH ${path} path)
        if(NIMI_SYSROOT)
            file(RELATIVE_PATH path ${NIMI_SYSROOT} ${path})
            set(path /${path})
        endif()
        execute_process(COMMAND ${query} -S ${path} OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX REPLACE ": .*" "" owner "${owner}")
        execute_process(COMMAND ${query} -W "-f=\${source:Package} (= \${source:Version})" ${owner}
            OUTPUT_VARIABLE source COMMAND_ERROR_IS_FATAL ANY)
        if(NOT source IN_LIST entries)
            message(SEND_ERROR "${DEB}: Built-Using '${built_using}' lacks ${source}, of ${path}")
        endif()
    endforeach()
elseif(built_using)
    message(SEND_ERROR "${DEB}: a dynamic nimi has Built-Using: ${built_using}")
endif()
# Static-Built-Using, for the archive's rebuilds, names the same sources.
execute_process(COMMAND ${DPKG_DEB} -f ${DEB} Static-Built-Using
    OUTPUT_VARIABLE static_built_using OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT static_built_using STREQUAL built_using)
    message(SEND_ERROR "${DEB}: Static-Built-Using is '${static_built_using}', Built-Using '${built_using}'")
endif()

if(BINARY)
    execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${DEB} COMMAND tar -xOf - ./usr/bin/nimi
        OUTPUT_FILE ${DIR}/nimi COMMAND_ERROR_IS_FATAL ANY)
    file(SHA256 ${DIR}/nimi got)
    file(SHA256 ${BINARY} want)
    if(NOT got STREQUAL want)
        message(SEND_ERROR "${DEB} does not hold the binary ${BINARY}")
    endif()
endif()

# No file refers to another package's files, which a system may lack: the
# copyright file holds every licence text but Debian's common ones.
file(REMOVE_RECURSE ${DIR}/contents)
execute_process(COMMAND ${DPKG_DEB} -x ${DEB} ${DIR}/contents COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND grep -rl /usr/share/doc/ . WORKING_DIRECTORY ${DIR}/contents
    OUTPUT_VARIABLE naming)
if(naming)
    message(SEND_ERROR "${DEB}: these files name another package's documentation:\n${naming}")
endif()

if(PYTHON)
    execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${DEB}
        COMMAND tar -xOf - ./usr/share/doc/nimi/copyright
        COMMAND ${PYTHON} -c "import sys; from debian.copyright import Copyright; Copyright(sys.stdin, strict=True)"
        ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(SEND_ERROR "${DEB}: its copyright file is not valid DEP-5:\n${said}")
    endif()
endif()

# Installed with dpkg into a scratch root (whatever its architecture, and
# the libraries a dynamic build depends on) and
# removed again: it leaves nothing behind but dpkg's own records.
set(root ${DIR}/root)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
file(TOUCH ${root}/var/lib/dpkg/status)
execute_process(COMMAND dpkg --root=${root} --log=/dev/null --force-architecture --force-depends -i ${DEB}
    OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${root}/usr/bin/nimi)
    message(SEND_ERROR "dpkg does not install ${DEB} into a scratch root:\n${said}")
endif()
execute_process(COMMAND dpkg --root=${root} --log=/dev/null --force-depends -r nimi
    OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
file(GLOB left RELATIVE ${root} ${root}/*)
if(failed OR NOT left STREQUAL "var")
    message(SEND_ERROR "removing ${DEB} leaves ${left} in its scratch root:\n${said}")
endif()
file(REMOVE_RECURSE ${root})

if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --display-info --fail-on error ${DEB}
        OUTPUT_VARIABLE verdict ERROR_VARIABLE verdict RESULT_VARIABLE failed)
    # Static-Built-Using is dpkg's (1.21.3, deb-control(5)), which Debian
    # 12's lintian does not know yet; any other unknown field is a fault.
    string(REGEX REPLACE "(^|\n)W: nimi: unknown-field Static-Built-Using(\n|$)" "\\1" verdict "${verdict}")
    if(failed OR verdict MATCHES "(^|\n)[EW]: |unused-override|mismatched-override")
        message(SEND_ERROR "lintian finds fault with ${DEB}:\n${verdict}")
    endif()
endif()
