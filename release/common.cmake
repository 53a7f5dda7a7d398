# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The release's own commands: a command run or the release stopped, a tar
# packed reproducibly, the source archive configured and built, a program
# tested, an SBOM written and read back.

# The names of the files the release makes, from machines.json's rules
# (formats/artifacts.py), for the machines released: each in
# NIMI_ARTIFACT_<kind>_<target> (a machine's file) or NIMI_ARTIFACT_<kind>
# (the release's), and the arguments that say this release to
# formats/artifacts.py in NIMI_ARTIFACT_ARGS. A macro:
# the release's parts read them where they run.
macro(nimi_artifact_names)
    set(nimi_args --version ${version} --release-version ${release_version} --deb-version ${deb_version}
        --rpm-release ${rpm_release})
    if(NIMI_SIGNING_KEY)
        list(APPEND nimi_args --signed)
    endif()
    foreach(nimi_target IN LISTS targets)
        list(APPEND nimi_args --target ${nimi_target})
    endforeach()
    set(NIMI_ARTIFACT_ARGS ${nimi_args})
    execute_process(COMMAND ${NIMI_FORMATS} artifacts ${nimi_args} OUTPUT_VARIABLE nimi_lines
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" "|" nimi_lines "${nimi_lines}")
    string(REPLACE "|" ";" nimi_lines "${nimi_lines}")
    foreach(nimi_line IN LISTS nimi_lines)
        string(REGEX MATCH "^([a-z-]+),([a-z0-9_-]+),(.+)$" _ "${nimi_line}")
        if(CMAKE_MATCH_2 STREQUAL "-")
            set(NIMI_ARTIFACT_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
        else()
            set(NIMI_ARTIFACT_${CMAKE_MATCH_1}_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
        endif()
    endforeach()
endmacro()

# Runs a command; on failure stops the release with what it printed.
function(run what)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" WORKING_DIRECTORY "")
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${top})
    endif()
    execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: ${what} failed:\n${said}")
    endif()
endfunction()

# Writes ARCHIVE, gzip-compressed tar of the folder NAME in DIR: members
# sorted, folders among them, owned by 0/0, dated SOURCE_DATE_EPOCH, modes
# 0755 and 0644. It unpacks into a folder of its own, whose install script
# puts nimi into a prefix.
function(pack_tar dir name archive)
    file(GLOB_RECURSE members RELATIVE ${dir} LIST_DIRECTORIES true ${dir}/${name}/*)
    list(APPEND members ${name})
    list(SORT members)
    execute_process(
        COMMAND tar --no-recursion --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
            --mode=u+rwX,go=rX --format=ustar -C ${dir} -cf - ${members}
        COMMAND gzip -9n
        OUTPUT_FILE ${archive} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "release: packing ${archive} failed")
    endif()
endfunction()

# Configures and builds the source archive in build/release-work/<name>.
function(build name)
    message(STATUS "release: building ${name}")
    run("configuring ${name}" ${CMAKE_COMMAND} -S ${src} -B ${scratch}/${name} -G Ninja
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON ${ARGN})
    run("building ${name}" ${CMAKE_COMMAND} --build ${scratch}/${name})
endfunction()

# Tests the program of TARGET in the artifact WHAT, at PROGRAM.
function(test_program target what program)
    if(NOT CHECKS)
        return()
    endif()
    nimi_target_runner(${target} runner STATE ${scratch}/${target}.state PREPARE prepare STOP stop)
    nimi_target_program(${target} _ test_args)
    nimi_target_release_tests(${target} filter)
    if(prepare)
        run("making ${target}'s runner ready" ${prepare})
    endif()
    message(STATUS "release: testing ${what}")
    execute_process(COMMAND ${nimi_tests} --gtest_brief=1 --gtest_filter=${filter} ${test_args}
            -- ${runner} ${program}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(stop)
        execute_process(COMMAND ${stop})
    endif()
    if(failed)
        message(FATAL_ERROR "release: testing ${what} failed (${failed}):\n${said}")
    endif()
endfunction()

# The SBOM OUT of TARGET's BINARY, for the ARTIFACT named, with the npm
# packages of the further arguments (--npm <folder>); read back as Trivy and
# grype read it, against the link's list of what it holds.
function(write_sbom target binary out artifact)
    run("writing the SBOM ${out}" ${NIMI_FORMATS} sbom --components ${scratch}/${target}/components.tsv
        --binary ${binary} --version ${version} --machine ${target} --out ${out} --artifact "${artifact}"
        ${ARGN})
    run("reading the SBOM ${out} as Trivy and grype do" ${NIMI_PYTHON} ${top}/tests/scanners.py ${out}
        ${scratch}/${target}/components.tsv)
endfunction()
