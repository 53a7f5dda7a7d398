# Makes the .deb with CPack in DIR and checks its fields and its files.
# Run with -D CPACK=... -D DPKG_DEB=... -D CONFIG=.../CPackConfig.cmake -D DIR=...
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${DIR} --config ${CONFIG}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB deb ${DIR}/*.deb)
execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package Section
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${DPKG_DEB} -c ${deb}
    OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
foreach(expected "Package: nimi\n" "Section: utils\n" " ./usr/bin/nimi\n"
                 " ./usr/share/man/man1/nimi.1\n")
    string(FIND "${fields}${files}" "${expected}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${deb} lacks '${expected}':\n${fields}${files}")
    endif()
endforeach()
