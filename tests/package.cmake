# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Makes the .deb of a build with CPack, in DIR, and checks it: its fields,
# its files and, where lintian is given, lintian's verdict: no error, no
# warning and no override that matches nothing. The release makes its .deb
# packages this way too.
#   -D CONFIG=<build>/CPackConfig.cmake -D DIR=<a scratch folder> [-D LINTIAN=...]
find_program(DPKG_DEB dpkg-deb REQUIRED)
file(REMOVE_RECURSE ${DIR})
# The .deb's ar container takes its members' modes from files that CPack
# writes, so the umask is fixed for the same bytes everywhere.
execute_process(COMMAND sh -c "umask 022 && exec \"$1\" -G DEB -B \"$2\" --config \"$3\"" sh
        ${CMAKE_CPACK_COMMAND} ${DIR} ${CONFIG}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
file(GLOB DEB ${DIR}/*.deb)
if(failed OR NOT DEB)
    message(FATAL_ERROR "cpack made no .deb:\n${said}")
endif()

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

if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --display-info --fail-on error,warning ${DEB}
        OUTPUT_VARIABLE verdict ERROR_VARIABLE verdict RESULT_VARIABLE failed)
    if(failed OR verdict MATCHES "(^|\n)[EW]: |unused-override|mismatched-override")
        message(SEND_ERROR "lintian finds fault with ${DEB}:\n${verdict}")
    endif()
endif()
