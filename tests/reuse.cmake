# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# reuse lint over the source: in a git checkout, of what git tracks (reuse
# asks git itself); elsewhere, as in a tree unpacked from the source
# archive, of a copy of the tree without what building and testing put into
# it: node_modules/ (npm ci), build/, and every folder that holds a CMake
# build tree (such as debhelper's obj-<triple>/).
#   -D REUSE=<reuse> -D SOURCE=<the source> -D BUILD=<this build tree> -D DIR=<a scratch folder>
cmake_minimum_required(VERSION 3.25)
set(root ${SOURCE})
if(NOT EXISTS ${SOURCE}/.git)
    file(REMOVE_RECURSE ${DIR})
    file(GLOB top RELATIVE ${SOURCE} LIST_DIRECTORIES true ${SOURCE}/* ${SOURCE}/.[!.]*)
    file(GLOB_RECURSE caches RELATIVE ${SOURCE} ${SOURCE}/CMakeCache.txt ${SOURCE}/*/CMakeCache.txt)
    set(made node_modules build)
    foreach(cache IN LISTS caches)
        string(REGEX REPLACE "/.*" "" folder "${cache}")
        list(APPEND made ${folder})
    endforeach()
    cmake_path(IS_PREFIX SOURCE ${BUILD} NORMALIZE inside)
    if(inside)
        file(RELATIVE_PATH folder ${SOURCE} ${BUILD})
        string(REGEX REPLACE "/.*" "" folder "${folder}")
        list(APPEND made ${folder})
    endif()
    list(REMOVE_ITEM top ${made})
    file(MAKE_DIRECTORY ${DIR})
    foreach(entry IN LISTS top)
        file(COPY ${SOURCE}/${entry} DESTINATION ${DIR})
    endforeach()
    set(root ${DIR})
endif()
execute_process(COMMAND ${REUSE} --root ${root} lint RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "reuse lint of ${root} failed")
endif()
file(REMOVE_RECURSE ${DIR})
