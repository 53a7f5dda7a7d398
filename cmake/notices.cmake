# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The licence texts and notices that travel with a binary in every package,
# for what its link put into it (components.tsv), taken from the Debian
# packages installed here: the texts of /usr/share/common-licenses, and the
# Debian copyright file of each package that holds a part, which carries that
# part's notices (for a cross build, those of its sysroot). Stops, naming the
# file, where one is missing.
#
# Included by a project: nimi_install_notices(TARGET) writes them into the
# build's notices/ after each link and installs them into the doc folder.
# Run with -P (-D COMPONENTS=... -D BINARY=<its name> -D DIR=...): writes
# them. Included by a -P script: nimi_write_notices().
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)
set(NIMI_LICENCE_FILE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)

# The text NAME (common:<licence>, copyright, gcc-exception or file:<path>,
# as the table of parts gives them) for the Debian package PACKAGE of the
# source package SOURCE, whose files lie in ROOT (/ or a sysroot), in OUT,
# and its file name in FILE_OUT: a copyright file or another file of a
# package is named after its source package, so that each is written once.
function(nimi_notice_text name package source root out file_out)
    set(copyright_file ${root}/usr/share/doc/${package}/copyright)
    if(name MATCHES "^common:(.*)")
        set(file ${CMAKE_MATCH_1})
        set(from /usr/share/common-licenses/${file})
    elseif(name STREQUAL "copyright")
        set(file ${source}.copyright)
        set(from ${copyright_file})
    elseif(name MATCHES "^file:(.*)")
        get_filename_component(file ${CMAKE_MATCH_1} NAME)
        set(file ${source}.${file})
        set(from ${CMAKE_MATCH_1})
    else()
        set(file GCC-exception-3.1)
        set(from ${copyright_file})
    endif()
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "nimi: ${from} is missing, which holds the text ${file} for ${package}")
    endif()
    file(READ ${from} text)
    if(name STREQUAL gcc-exception)
        # The exception as GCC's copyright file quotes it, from its title to
        # its last sentence.
        string(FIND "${text}" "GCC RUNTIME LIBRARY EXCEPTION" start)
        string(FIND "${text}" "requirements of the license of GCC." end)
        if(start LESS 0 OR end LESS start)
            message(FATAL_ERROR "nimi: ${from} does not quote the GCC Runtime Library Exception")
        endif()
        math(EXPR length "${end} + 35 - ${start}")
        string(SUBSTRING "${text}" ${start} ${length} text)
        string(APPEND text "\n")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
    set(${file_out} ${file} PARENT_SCOPE)
endfunction()

# The command that fetches the source of SOURCE at VERSION, as Debian
# publishes it, in OUT; for a cross package, the source it was built with,
# as its Built-Using field names it (in the dpkg database of ROOT).
function(nimi_source_command package source version root out)
    set(query dpkg-query)
    if(NOT root STREQUAL "/")
        set(query dpkg-query --admindir=${root}/var/lib/dpkg)
    endif()
    if(package MATCHES "-cross$")
        execute_process(COMMAND ${query} -W -f=\${Built-Using} ${package}
            OUTPUT_VARIABLE built_using ERROR_QUIET)
        foreach(upstream glibc gcc-12)
            if(built_using MATCHES "(^|, )${upstream} \\(= ([^)]+)\\)")
                set(source ${upstream})
                set(version ${CMAKE_MATCH_2})
                break()
            endif()
        endforeach()
    endif()
    set(${out} "apt-get source ${source}=${version}" PARENT_SCOPE)
endfunction()

# Writes the notices of what BINARY (its name in the archive) holds
# according to COMPONENTS: into the folder DIR, NOTICES and a file for each
# text; with ONE_FILE, all of it in the one file DIR/<ONE_FILE>, with CR LF
# line ends where CRLF is given (for Windows). LINKAGE is how the binary
# is linked (static-pie, static or dynamic; static where not given).
function(nimi_write_notices components binary dir)
    cmake_parse_arguments(PARSE_ARGV 3 arg "CRLF" "ONE_FILE;LINKAGE" "")
    nimi_read_components(${components} parts _ unknown)
    if(unknown)
        message(FATAL_ERROR "release: no notices for ${binary}: ${unknown} belongs to no Debian package")
    endif()
    set(title "What ${binary} holds besides nimi's own code")
    string(LENGTH "${title}" length)
    string(REPEAT "=" ${length} underline)
    if(arg_ONE_FILE)
        set(own "its text below")
    else()
        set(own "see LICENSE")
    endif()
    if(arg_LINKAGE STREQUAL dynamic)
        # The shared libraries are the running system's; what the link put
        # into the binary itself is the start-up code.
        string(CONCAT index "${title}\n${underline}\n\n"
            "${binary} is linked dynamically: the shared libraries it loads when it\n"
            "starts (the C library, the C++ library, GCC's runtime) are the system's\n"
            "own. Besides nimi's own code (MIT, ${own}) it holds only the start-up\n"
            "code of the projects below that the linker put into it, as Debian's\n"
            "packages built them.\n"
            "Each is under the licence named, whose texts and notices follow")
    else()
        string(CONCAT index "${title}\n${underline}\n\n"
            "${binary} is linked statically: besides nimi's own code (MIT, ${own})\n"
            "it holds parts of the projects below, as Debian's packages built them.\n"
            "Each is under the licence named, whose texts and notices follow")
    endif()
    if(arg_ONE_FILE)
        string(APPEND index " below.\n")
    else()
        string(APPEND index " in the\nfiles of this folder named in brackets.\n")
    endif()
    string(APPEND index "Each one's source is Debian's source package at the version named,\n"
        "which the command given fetches once apt's sources have a deb-src line\n"
        "(deb-src http://deb.debian.org/debian bookworm main, and the same for\n"
        "bookworm-security).\n")
    set(files "")
    foreach(part IN LISTS parts)
        nimi_component_fields("${part}")
        set(named "")
        foreach(text_name IN LISTS NIMI_PART_${component_part}_TEXTS)
            nimi_notice_text(${text_name} ${component_package} ${component_source}
                ${component_root} text file)
            list(APPEND named ${file})
            if(NOT file IN_LIST files)
                list(APPEND files ${file})
                set(text_${file} "${text}")
            endif()
        endforeach()
        list(JOIN named ", " named)
        nimi_source_command(${component_package} ${component_source} ${component_source_version}
            ${component_root} fetch)
        string(APPEND index "\n- ${NIMI_PART_${component_part}_TITLE}, version ${component_version}\n"
            "  licence: ${component_licence} (${named})\n"
            "  from the Debian package ${component_package} ${component_version},\n"
            "  built from the source package ${component_source} ${component_source_version}\n"
            "  source: ${fetch}\n")
    endforeach()

    if(arg_ONE_FILE)
        file(READ ${NIMI_LICENCE_FILE} licence)
        set(all "${index}\n\n==== LICENSE (nimi's own code) ====\n\n${licence}")
        foreach(file IN LISTS files)
            string(APPEND all "\n\n==== ${file} ====\n\n${text_${file}}")
        endforeach()
        if(arg_CRLF)
            string(REPLACE "\n" "\r\n" all "${all}")
        endif()
        file(WRITE ${dir}/${arg_ONE_FILE} "${all}")
    else()
        file(WRITE ${dir}/NOTICES "${index}")
        foreach(file IN LISTS files)
            file(WRITE ${dir}/${file} "${text_${file}}")
        endforeach()
    endif()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    function(nimi_install_notices target)
        set(dir ${PROJECT_BINARY_DIR}/notices)
        add_custom_command(OUTPUT ${dir}/NOTICES
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${CMAKE_COMMAND} -D COMPONENTS=${PROJECT_BINARY_DIR}/components.tsv
                -D BINARY=${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}> -D DIR=${dir}
                -D LINKAGE=${NIMI_LINKAGE} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            DEPENDS ${PROJECT_BINARY_DIR}/components.tsv ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            VERBATIM)
        add_custom_target(${target}_notices ALL DEPENDS ${dir}/NOTICES)
        install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endfunction()
elseif(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    nimi_write_notices(${COMPONENTS} ${BINARY} ${DIR} LINKAGE "${LINKAGE}")
endif()
