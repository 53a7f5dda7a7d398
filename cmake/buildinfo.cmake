# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The release's build record, in the format of Debian's .buildinfo files
# (deb822): what was built, when (SOURCE_DATE_EPOCH), the checksum of every
# artifact, and every Debian package the release used, with its version:
# the Essential ones, those that the machines table names for the build,
# the release and every target, and what they depend on as dpkg knows it,
# then the packages of the other machines' sysroots. cmake/rebuild.cmake
# sets up a root with them and rebuilds the release there.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)

# The installed packages that the package names of ARGN need, as
# "name:arch (= version)", sorted, in OUT: the closure of their
# Pre-Depends and Depends over what is installed, with the Essential
# packages, an alternative taken by the first one installed and a virtual
# package by its installed providers.
function(nimi_installed_closure out)
    execute_process(COMMAND dpkg-query -W
            "-f=\${db:Status-Status}\t\${Package}\t\${Architecture}\t\${Version}\t\${Essential}\t\${Provides}\t\${Pre-Depends}, \${Depends}\n"
        OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE ";" "," listing "${listing}")
    string(REPLACE "\n" ";" listing "${listing}")
    set(queue ${ARGN})
    foreach(line IN LISTS listing)
        string(REPLACE "\t" ";" fields "${line}")
        list(LENGTH fields count)
        if(count LESS 7)
            continue()
        endif()
        list(GET fields 0 status)
        list(GET fields 1 name)
        list(GET fields 2 arch)
        list(GET fields 3 version)
        list(GET fields 4 essential)
        list(GET fields 5 provides)
        list(GET fields 6 depends)
        if(NOT status STREQUAL installed)
            continue()
        endif()
        string(HEX "${name}" id)
        list(APPEND entry_${id} "${name}:${arch} (= ${version})")
        set(depends_${id} "${depends}")
        set(installed_${id} ON)
        if(essential STREQUAL yes)
            list(APPEND queue ${name})
        endif()
        string(REGEX REPLACE " *\\([^)]*\\)" "" provides "${provides}")
        string(REPLACE "," ";" provides "${provides}")
        foreach(provided IN LISTS provides)
            string(STRIP "${provided}" provided)
            string(HEX "${provided}" pid)
            list(APPEND providers_${pid} ${name})
        endforeach()
    endforeach()

    set(entries "")
    while(queue)
        list(POP_FRONT queue name)
        string(HEX "${name}" id)
        if(seen_${id} OR NOT installed_${id})
            continue()
        endif()
        set(seen_${id} ON)
        list(APPEND entries ${entry_${id}})
        # Each clause of "a (>= 1), b:any | c": its first alternative that
        # is installed, as a package or through its providers.
        string(REGEX REPLACE " *\\([^)]*\\)" "" depends "${depends_${id}}")
        string(REGEX REPLACE ":(any|native)" "" depends "${depends}")
        string(REPLACE "," ";" clauses "${depends}")
        foreach(clause IN LISTS clauses)
            string(REPLACE "|" ";" alternatives "${clause}")
            foreach(alternative IN LISTS alternatives)
                string(STRIP "${alternative}" alternative)
                if(NOT alternative)
                    continue()
                endif()
                string(HEX "${alternative}" aid)
                if(installed_${aid})
                    list(APPEND queue ${alternative})
                    break()
                elseif(providers_${aid})
                    list(APPEND queue ${providers_${aid}})
                    break()
                endif()
            endforeach()
        endforeach()
    endwhile()
    list(SORT entries)
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Writes OUT for nimi VERSION, built at EPOCH, with the checksums of the
# artifacts in DIR; PACKAGES are package:program pairs or package names of
# what the release used, SYSROOTS the "name:arch (= version)" entries of the
# sysroots, TARGETS the machines built (all by default).
function(nimi_write_buildinfo out version epoch dir)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "PACKAGES;SYSROOTS;TARGETS")
    if(NOT arg_TARGETS)
        set(arg_TARGETS ${NIMI_TARGETS})
    endif()
    nimi_links(links ${arg_TARGETS})
    set(roots apt cmake ninja-build ${links})
    foreach(need IN LISTS arg_PACKAGES)
        string(REGEX REPLACE ":.*" "" package "${need}")
        list(APPEND roots ${package})
    endforeach()
    list(REMOVE_DUPLICATES roots)
    nimi_installed_closure(installed ${roots})

    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_arch
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND date -u -R -d @${epoch} OUTPUT_VARIABLE date
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(architectures source)
    foreach(target IN LISTS arg_TARGETS)
        if(NIMI_${target}_DEBARCH)
            list(APPEND architectures ${NIMI_${target}_DEBARCH})
        endif()
    endforeach()
    list(SORT architectures)
    list(JOIN architectures " " architectures)

    file(GLOB artifacts RELATIVE ${dir} ${dir}/*)
    list(SORT artifacts)
    set(sums "")
    foreach(artifact IN LISTS artifacts)
        file(SHA256 ${dir}/${artifact} sum)
        file(SIZE ${dir}/${artifact} size)
        string(APPEND sums "\n ${sum} ${size} ${artifact}")
    endforeach()
    set(depends ${installed} ${arg_SYSROOTS})
    list(JOIN depends ",\n " depends)
    file(WRITE ${out} "Format: 1.0\nSource: nimi\nBinary: nimi\n"
        "Architecture: ${architectures}\nVersion: ${version}\n"
        "Checksums-Sha256:${sums}\n"
        "Build-Origin: Debian\nBuild-Architecture: ${build_arch}\nBuild-Date: ${date}\n"
        "Installed-Build-Depends:\n ${depends}\n"
        "Environment:\n SOURCE_DATE_EPOCH=\"${epoch}\"\n")
endfunction()
