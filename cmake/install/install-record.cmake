# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Run by the install after its last rule (cmake/uninstall.cmake): moves what
# the rules wrote into NIMI_INSTALL_STAGE into the prefix, and writes the
# record NIMI_INSTALL_RECORD, which uninstall-record.cmake reads. Nothing is
# written to the prefix until every check has passed: no file there that
# the record of this build's last install does not name with its present
# SHA-256, none that dpkg owns, no folder on the way that is a symbolic
# link, nor one that others may write and that is not the user's own (the
# prefix too). Each file is copied beside its place under a temporary name and
# checked; only when all are whole are they moved into place, so a full disk
# leaves the prefix as it was.
cmake_policy(VERSION 3.25) # (the install script runs with the policies of CMake 2.x)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
set(stage "${NIMI_INSTALL_STAGE}")
set(prefix "${NIMI_INSTALL_PREFIX}")
set(CMAKE_INSTALL_PREFIX "${prefix}")
string(LENGTH "${stage}/" skip)

# The files staged, relative to the prefix (by their length: a path is no
# pattern here).
set(files "")
foreach(staged IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(SUBSTRING "${staged}" ${skip} -1 file)
    list(APPEND files "${file}")
endforeach()

# The files of the last install into this prefix that are still as it left them.
set(ours "")
set(old_folders "")
set(old_above 0)
if(EXISTS "${NIMI_INSTALL_RECORD}")
    file(READ "${NIMI_INSTALL_RECORD}" record)
    string(JSON was ERROR_VARIABLE bad GET "${record}" prefix)
    if(NOT bad AND was STREQUAL prefix)
        # What it made stays to remove, as made.
        string(JSON old_above ERROR_VARIABLE bad GET "${record}" above)
        string(JSON made ERROR_VARIABLE bad LENGTH "${record}" folders)
        if(NOT bad AND made GREATER 0)
            math(EXPR last "${made} - 1")
            foreach(i RANGE ${last})
                string(JSON dir GET "${record}" folders ${i})
                list(APPEND old_folders "${dir}")
            endforeach()
        endif()
        string(JSON count ERROR_VARIABLE bad LENGTH "${record}" files)
        if(NOT bad AND count GREATER 0)
            math(EXPR last "${count} - 1")
            foreach(i RANGE ${last})
                string(JSON file GET "${record}" files ${i} path)
                string(JSON sum GET "${record}" files ${i} sha256)
                if(EXISTS "${prefix}/${file}" AND NOT IS_SYMLINK "${prefix}/${file}"
                        AND NOT IS_DIRECTORY "${prefix}/${file}")
                    file(SHA256 "${prefix}/${file}" now)
                    if(now STREQUAL sum)
                        list(APPEND ours "${file}")
                    endif()
                endif()
            endforeach()
        endif()
    endif()
endif()

# What stops the install before it writes anything.
file(GLOB dpkg_lists /var/lib/dpkg/info/*.list)
find_program(rpm rpm NO_CACHE)
execute_process(COMMAND id -u OUTPUT_VARIABLE me OUTPUT_STRIP_TRAILING_WHITESPACE)
set(refused "")
set(folders "") # those to make, parents first
foreach(file IN LISTS files)
    get_filename_component(dir "${file}" DIRECTORY)
    set(chain "")
    while(dir)
        list(PREPEND chain "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    foreach(dir IN ITEMS "." LISTS chain)
        if(dir STREQUAL "." AND NOT IS_DIRECTORY "${prefix}")
            continue() # (made with those above it, counted below)
        elseif(IS_SYMLINK "${prefix}/${dir}" AND NOT dir STREQUAL ".")
            list(APPEND refused "${prefix}/${dir} is a symbolic link, which this install did not make")
        elseif(NOT IS_DIRECTORY "${prefix}/${dir}")
            list(APPEND folders "${dir}")
        else()
            # A folder others may write, and not this user's own, is one where
            # they could swap nimi for a program of theirs after the install.
            execute_process(COMMAND find "${prefix}/${dir}/." -prune ! -user "${me}"
                    "(" -perm -0020 -o -perm -0002 ")" -print
                OUTPUT_VARIABLE shared ERROR_QUIET)
            if(shared)
                string(REGEX REPLACE "/\\.$" "" shown "${prefix}/${dir}")
                list(APPEND refused "${shown} may be written by others, and is not yours")
            endif()
        endif()
    endforeach()
    set(target "${prefix}/${file}")
    if(IS_SYMLINK "${target}" OR (EXISTS "${target}" AND NOT file IN_LIST ours))
        list(APPEND refused "${target} is not the one an earlier install from this build put there")
    else()
        set(owned 1)
        if(dpkg_lists)
            execute_process(COMMAND grep -qxF -e "${target}" -- ${dpkg_lists} RESULT_VARIABLE owned)
        endif()
        if(owned EQUAL 0)
            list(APPEND refused "${target} belongs to a Debian package (dpkg -S)")
        elseif(rpm)
            execute_process(COMMAND ${rpm} -qf -- "${target}" RESULT_VARIABLE owned
                OUTPUT_QUIET ERROR_QUIET)
            if(owned EQUAL 0)
                list(APPEND refused "${target} belongs to an rpm package (rpm -qf)")
            endif()
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES refused)
list(REMOVE_DUPLICATES folders)
if(refused)
    list(JOIN refused "\n  " refused)
    message(FATAL_ERROR "install: nothing installed into ${prefix}, for it would replace what it"
        " did not make:\n  ${refused}\nMove those away, or give another --prefix.")
endif()

# The prefix, and those above it, that are not there yet (~/.local on a new
# account), counted for the removal, which climbs from the prefix.
set(above 0)
set(dir "${prefix}")
while(NOT IS_DIRECTORY "${dir}")
    math(EXPR above "${above} + 1")
    get_filename_component(up "${dir}" DIRECTORY)
    if(up STREQUAL dir)
        break()
    endif()
    set(dir "${up}")
endwhile()

# Runs the shell text SCRIPT with the arguments ARGN in the staging folder
# of FILE, entered once and checked to be this install's own (mktemp made
# it, so this user owns it), whatever is renamed around it meanwhile: no
# name there can have been planted before. FAILED is set where it fails.
function(in_stage file script)
    get_filename_component(dir "${file}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    execute_process(COMMAND sh -c "cd -P -- \"$1\" && [ -O . ] && shift && ${script}" sh
            "${prefix}/${stage_${key}}" ${ARGN}
        RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE said)
    set(failed "")
    if(code)
        set(failed "${said}")
        if(NOT failed)
            set(failed "status ${code}")
        endif()
    endif()
    set(failed "${failed}" PARENT_SCOPE)
endfunction()

# Stops, removing the temporary files and the folders made so far.
function(undo why)
    foreach(file IN LISTS files)
        get_filename_component(name "${file}" NAME)
        in_stage("${file}" "rm -f -- \"./$1\"" "${name}")
    endforeach()
    foreach(staging IN LISTS stages)
        execute_process(COMMAND rmdir -- "${prefix}/${staging}" ERROR_QUIET)
    endforeach()
    set(made ${folders})
    list(REVERSE made)
    foreach(dir IN LISTS made)
        execute_process(COMMAND rmdir -- "${prefix}/${dir}" ERROR_QUIET)
    endforeach()
    set(dir "${prefix}")
    set(left ${above})
    while(left GREATER 0)
        execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE failed ERROR_QUIET)
        if(failed)
            break()
        endif()
        get_filename_component(dir "${dir}" DIRECTORY)
        math(EXPR left "${left} - 1")
    endwhile()
    message(FATAL_ERROR "install: ${why}; the prefix ${prefix} is left as it was")
endfunction()

# VALUE as a JSON string, in OUT.
function(json_string value out)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The record first, beside its place in the build: each file with its
# SHA-256, the folders made (deepest first) and how many above the prefix.
set(entries "")
foreach(file IN LISTS files)
    file(SHA256 "${stage}/${file}" sum)
    json_string("${file}" path)
    list(APPEND entries "{\"path\": ${path}, \"sha256\": \"${sum}\"}")
endforeach()
set(made "")
foreach(dir IN LISTS folders)
    json_string("${dir}" path)
    list(PREPEND made "${path}")
endforeach()
foreach(dir IN LISTS old_folders) # (deepest first already)
    if(NOT dir IN_LIST folders)
        json_string("${dir}" path)
        list(APPEND made "${path}")
    endif()
endforeach()
set(recorded_above ${above})
if(above EQUAL 0 AND old_above MATCHES "^[0-9]+$")
    set(recorded_above ${old_above})
endif()
json_string("${prefix}" quoted)
list(JOIN entries ",\n  " entries)
list(JOIN made ", " made)
string(CONCAT record "{\n \"prefix\": ${quoted},\n \"files\": [\n  ${entries}\n ],\n"
    " \"folders\": [${made}],\n \"above\": ${recorded_above}\n}\n")
string(JSON back ERROR_VARIABLE bad GET "${record}" prefix)
if(bad OR NOT back STREQUAL prefix)
    message(FATAL_ERROR "install: nothing installed: the prefix holds a character that its"
        " record cannot hold")
endif()
file(WRITE "${NIMI_INSTALL_RECORD}.new" "${record}")

file(MAKE_DIRECTORY "${prefix}")
foreach(dir IN LISTS folders)
    file(MAKE_DIRECTORY "${prefix}/${dir}")
    file(CHMOD "${prefix}/${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(dir "${prefix}")
set(left ${above})
while(left GREATER 0)
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    get_filename_component(dir "${dir}" DIRECTORY)
    math(EXPR left "${left} - 1")
endwhile()

# A staging folder of this install's own in each folder files go to, made
# new by mktemp (mode 0700); every file whole in it, readable by all.
set(stages "")
foreach(file IN LISTS files)
    get_filename_component(dir "${file}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED stage_${key})
        execute_process(COMMAND mktemp -d -- "${prefix}/${dir}/.nimi-install.XXXXXX" OUTPUT_VARIABLE made_stage
            OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_VARIABLE said)
        if(failed)
            file(REMOVE "${NIMI_INSTALL_RECORD}.new")
            undo("cannot write in ${prefix}/${dir}: ${said}")
        endif()
        get_filename_component(made_stage "${made_stage}" NAME)
        set(stage_${key} "${dir}/${made_stage}")
        list(APPEND stages "${dir}/${made_stage}")
    endif()
endforeach()
foreach(file IN LISTS files)
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    set(mode 0644)
    if(dir MATCHES "(^|/)bin$")
        set(mode 0755)
    endif()
    in_stage("${file}" "cp -- \"$1\" \"./$2\" && chmod $3 \"./$2\" && cmp -s -- \"$1\" \"./$2\""
        "${stage}/${file}" "${name}" "${mode}")
    if(failed)
        file(REMOVE "${NIMI_INSTALL_RECORD}.new")
        undo("cannot write ${prefix}/${file} whole: ${failed}")
    endif()
endforeach()

# All is whole: into place, then the record.
set(CMAKE_INSTALL_MANIFEST_FILES "")
foreach(file IN LISTS files)
    message(STATUS "Installing: ${prefix}/${file}")
    get_filename_component(name "${file}" NAME)
    in_stage("${file}" "mv -f -- \"./$1\" \"$2\"" "${name}" "${prefix}/${file}")
    if(failed)
        message(FATAL_ERROR "install: cannot move ${prefix}/${file} into place: ${failed}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/${file}")
endforeach()
foreach(staging IN LISTS stages)
    execute_process(COMMAND rmdir -- "${prefix}/${staging}" ERROR_QUIET)
endforeach()
file(RENAME "${NIMI_INSTALL_RECORD}.new" "${NIMI_INSTALL_RECORD}")
file(REMOVE_RECURSE "${stage}")
