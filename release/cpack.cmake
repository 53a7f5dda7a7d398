# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# nimi_cpack(GENERATOR CONFIG DIR OUT): makes the package of GENERATOR (DEB,
# RPM) of the build whose CPackConfig.cmake is CONFIG, afresh in DIR, and
# sets OUT to its path. The package takes its members' and folders' modes
# from files that CPack writes, so the umask is fixed for the same bytes
# everywhere.
function(nimi_cpack generator config dir out)
    file(REMOVE_RECURSE ${dir})
    execute_process(COMMAND sh -c "umask 022 && exec \"$1\" -G \"$2\" -B \"$3\" --config \"$4\"" sh
            ${CMAKE_CPACK_COMMAND} ${generator} ${dir} ${config}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    string(TOLOWER ${generator} extension)
    file(GLOB package ${dir}/*.${extension})
    if(failed OR NOT package)
        message(FATAL_ERROR "cpack made no .${extension}:\n${said}")
    endif()
    set(${out} ${package} PARENT_SCOPE)
endfunction()
