# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# What a build asks of the formats package (formats/, run with Debian's
# /usr/bin/python3): after each link of nimi, the list of other people's
# code it holds (components.tsv), and the licence texts and notices of that
# code, which every install carries.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake) # NIMI_FORMATS
if(NOT EXISTS ${NIMI_PYTHON})
    message(FATAL_ERROR "nimi: the build writes its notices with ${NIMI_PYTHON}, which is not"
        " installed: `cmake -D ONLY=build -P cmake/setup.cmake` installs it (python3)")
endif()
file(GLOB_RECURSE nimi_formats_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/formats/*.py)

# components.tsv, made after each link of TARGET from the map the linker writes.
function(nimi_list_components target)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/components.tsv)
    target_link_options(${target} PRIVATE LINKER:-Map=${map})
    add_custom_command(OUTPUT ${list}
        COMMAND ${NIMI_FORMATS} components --map ${map} --out ${list} --build ${PROJECT_BINARY_DIR}
            --compiler ${CMAKE_CXX_COMPILER} --sysroot=${NIMI_SYSROOT}
        DEPENDS ${target} ${nimi_formats_sources}
        VERBATIM)
    add_custom_target(${target}_components ALL DEPENDS ${list})
endfunction()

# The notices of TARGET's components, written into the build's notices/ and
# installed into the doc folder.
function(nimi_install_notices target)
    set(dir ${PROJECT_BINARY_DIR}/notices)
    add_custom_command(OUTPUT ${dir}/NOTICES
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${NIMI_FORMATS} notices --components ${PROJECT_BINARY_DIR}/components.tsv
            --binary ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}> --folder ${dir}
            --linkage=${NIMI_LINKAGE}
        DEPENDS ${PROJECT_BINARY_DIR}/components.tsv ${nimi_formats_sources}
        VERBATIM)
    add_custom_target(${target}_notices ALL DEPENDS ${dir}/NOTICES)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endfunction()
