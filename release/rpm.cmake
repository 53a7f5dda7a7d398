# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the .rpm of a build with CPack, in DIR, and checks it: its fields
# (licence, architecture, no relocatable prefix, no automatic Requires of a
# static binary), its files (none of the system's folders), the binary as
# CPack strips it for the .deb too, and rpmlint's verdict with the project's
# configuration: nothing but, for an unsigned package, no-signature; then it
# installs the package into a scratch root, runs the installed nimi against
# TESTS (the test program, with FILTER and the target's RUNNER) and removes
# it again. The release makes its .rpm packages this way too, and signs them
# at its end, where a key is given.
#   -D CONFIG=<build>/CPackConfig.cmake -D DIR=<a scratch folder> -D ARCH=<rpm's architecture>
#   [-D TESTS=<nimi_tests> -D FILTER=<gtest filter> [-D RUNNER=<command>]]
#   [-D BINARY=<the binary the .rpm must hold>]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
find_program(RPM rpm REQUIRED)
get_filename_component(build ${CONFIG} DIRECTORY)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
nimi_cpack(RPM ${CONFIG} ${DIR} package)

# The licence: MIT and that of every part of components.tsv; each part
# provided as bundled at its upstream version.
include(${top}/cmake/components.cmake)
nimi_read_components(${build}/components.tsv parts _)
set(licence MIT)
set(bundled "")
foreach(part IN LISTS parts)
    nimi_component_fields("${part}")
    string(FIND "${licence}" "${component_licence}" at)
    if(at LESS 0)
        string(APPEND licence " AND ${component_licence}")
    endif()
    list(APPEND bundled "bundled(${component_part}) = ${component_upstream}")
endforeach()
execute_process(COMMAND ${RPM} -qp --qf "%{LICENSE}|%{ARCH}|%{PREFIXES}|" ${package}
    OUTPUT_VARIABLE fields ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(NOT fields STREQUAL "${licence}|${ARCH}|(none)|")
    message(SEND_ERROR "${package}: licence, architecture and prefix are ${fields},"
        " not ${licence}|${ARCH}|(none)|")
endif()
execute_process(COMMAND ${RPM} -qp --provides ${package} OUTPUT_VARIABLE provides
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(one IN LISTS bundled)
    string(FIND "${provides}" "${one}\n" at)
    if(at LESS 0)
        message(SEND_ERROR "${package} does not provide ${one}:\n${provides}")
    endif()
endforeach()
load_cache(${build} READ_WITH_PREFIX "" NIMI_LINKAGE CMAKE_STRIP)
execute_process(COMMAND ${RPM} -qpR ${package} OUTPUT_VARIABLE requires ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(NIMI_LINKAGE MATCHES "^static" AND requires MATCHES "(^|\n)[^r]")
    message(SEND_ERROR "${package}: a static nimi requires more than rpm's own features:\n${requires}")
endif()
execute_process(COMMAND ${RPM} -qpl ${package} OUTPUT_VARIABLE files ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Its files, the licence texts and notices among them, marked as such; and
# none that names a file only Debian has.
file(GLOB notices RELATIVE ${build}/notices ${build}/notices/*)
list(TRANSFORM notices PREPEND /usr/share/doc/nimi/)
set(licences ${notices} /usr/share/licenses/nimi/LICENSE)
set(expected /usr/bin/nimi /usr/share/doc/nimi /usr/share/doc/nimi/changelog.gz ${notices}
    /usr/share/licenses/nimi /usr/share/licenses/nimi/LICENSE /usr/share/man/man1/nimi.1.gz)
list(SORT expected)
list(JOIN expected "\n" expected)
if(NOT files STREQUAL "${expected}\n")
    message(SEND_ERROR "${package} holds\n${files}but should hold\n${expected}")
endif()
execute_process(COMMAND ${RPM} -qpL ${package} OUTPUT_VARIABLE marked ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
list(SORT licences)
list(JOIN licences "\n" licences)
if(NOT marked STREQUAL "${licences}\n")
    message(SEND_ERROR "${package} marks as licences\n${marked}not\n${licences}")
endif()
file(REMOVE_RECURSE ${DIR}/contents)
file(MAKE_DIRECTORY ${DIR}/contents)
execute_process(COMMAND rpm2cpio ${package} COMMAND cpio -id --quiet
    WORKING_DIRECTORY ${DIR}/contents COMMAND_ERROR_IS_FATAL ANY)
# (The Debian copyright files that travel as notices, <source>.copyright,
# name Debian's common licences, whose texts travel beside them.)
execute_process(COMMAND grep -rlE "/usr/share/doc/gcc-[0-9]+-base" . WORKING_DIRECTORY ${DIR}/contents
    OUTPUT_VARIABLE naming)
execute_process(COMMAND grep -rlE --exclude=*.copyright "/usr/share/common-licenses" .
    WORKING_DIRECTORY ${DIR}/contents OUTPUT_VARIABLE naming_too)
string(APPEND naming "${naming_too}")
if(naming)
    message(SEND_ERROR "${package}: these files name a file only Debian has:\n${naming}")
endif()

# The binary of the other packages (BINARY), or the build's stripped as
# CPack strips it for the .deb too.
set(root ${DIR}/root)
file(MAKE_DIRECTORY ${root})
execute_process(COMMAND rpm2cpio ${package} COMMAND cpio -id --quiet ./usr/bin/nimi
    WORKING_DIRECTORY ${root} COMMAND_ERROR_IS_FATAL ANY)
if(NOT BINARY)
    set(BINARY ${DIR}/stripped)
    execute_process(COMMAND ${CMAKE_STRIP} -o ${BINARY} ${build}/nimi COMMAND_ERROR_IS_FATAL ANY)
endif()
file(SHA256 ${BINARY} want)
file(SHA256 ${root}/usr/bin/nimi got)
if(NOT want STREQUAL got)
    message(SEND_ERROR "${package}: its nimi is not the build's, stripped as for the .deb")
endif()
file(REMOVE_RECURSE ${root})

# rpmlint's verdict; then installed into a scratch root (a foreign
# architecture's too), run, removed; not where no TESTS are given (CHECKS=OFF,
# and the rebuild, whose packages are the tested release's byte for byte).
if(TESTS)
    find_program(RPMLINT rpmlint REQUIRED)
    execute_process(COMMAND ${RPMLINT} --config ${top}/packaging/rpmlint.toml ${package}
        OUTPUT_VARIABLE verdict ERROR_VARIABLE verdict)
    string(REGEX MATCHALL "[^\n]*: [EW]: [^\n]*" findings "${verdict}")
    list(FILTER findings EXCLUDE REGEX ": E: no-signature$") # (signed at the release's end)
    if(findings)
        message(SEND_ERROR "rpmlint finds fault with ${package}:\n${verdict}")
    endif()
    file(MAKE_DIRECTORY ${root}/db)
    set(rpm_root ${RPM} --root ${root} --dbpath /db)
    execute_process(COMMAND ${rpm_root} -i --nodeps --ignorearch ${package}
        OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${package} does not install:\n${said}")
    endif()
    execute_process(COMMAND ${TESTS} --gtest_brief=1 --gtest_filter=${FILTER} -- ${RUNNER} ${root}/usr/bin/nimi
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
        message(SEND_ERROR "the nimi that ${package} installs fails its tests:\n${said}")
    endif()
    execute_process(COMMAND ${rpm_root} -e nimi OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    if(EXISTS ${root}/usr/bin/nimi)
        message(SEND_ERROR "rpm -e nimi leaves ${root}/usr/bin/nimi behind")
    endif()
    file(REMOVE_RECURSE ${root})
endif()
