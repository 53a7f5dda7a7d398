# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# Checks a .deb: its fields, its files and, where lintian is given, lintian's
# verdict: no error, no warning and no override that matches nothing.
#   -D DEB=<the .deb> | -D CONFIG=.../CPackConfig.cmake -D CPACK=... -D DIR=...
#   -D DPKG_DEB=... [-D LINTIAN=...]
# With CONFIG, CPack first makes the .deb in DIR.
if(CONFIG)
    file(REMOVE_RECURSE ${DIR})
    execute_process(COMMAND ${CPACK} -G DEB -B ${DIR} --config ${CONFIG}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB DEB ${DIR}/*.deb)
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${DEB} Package Section
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${DPKG_DEB} -c ${DEB}
    OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
foreach(expected "Package: nimi\n" "Section: utils\n" " ./usr/bin/nimi\n"
                 " ./usr/share/man/man1/nimi.1.gz\n" " ./usr/share/doc/nimi/copyright\n"
                 " ./usr/share/doc/nimi/changelog.gz\n")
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
