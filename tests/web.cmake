# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The web page around the module MODULE (built in BUILD), assembled in
# web/, and each browser of the web group driven at it (tests/web.mjs): its
# terminal's screen for each dialogue is the native nimi's at a
# pseudo-terminal. A missing browser is a skipped test that names it.
# First the page's terminal alone, in Node (tests/line-discipline.mjs): the
# same key cases, seconds after a change to it.
function(nimi_web_tests module build)
    add_test(NAME web.line-discipline COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/line-discipline.mjs ${module}
        $<TARGET_FILE:nimi>)
    set_tests_properties(web.line-discipline PROPERTIES ENVIRONMENT NIMI_PYTHON=${NIMI_PYTHON})
    set(site ${CMAKE_CURRENT_BINARY_DIR}/web)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/puppeteer-core)
        nimi_skipped_test(web REASON "the npm packages are not installed: cmake -D ONLY=web -P cmake/setup.cmake installs them")
        return()
    endif()
    nimi_missing(missing mandoc:mandoc)
    if(missing)
        nimi_skipped_test(web REASON "not installed: ${missing}")
        return()
    endif()
    add_test(NAME web.site COMMAND ${CMAKE_COMMAND} -D COMPONENTS=${build}/components.tsv
        -D MODULE=${module} -D MANUAL=${PROJECT_BINARY_DIR}/nimi.1 -D VERSION=${PROJECT_VERSION}
        -D OUT=${site} -P ${PROJECT_SOURCE_DIR}/cmake/web.cmake)
    set_tests_properties(web.site PROPERTIES FIXTURES_SETUP web)
    foreach(browser IN LISTS NIMI_BROWSERS)
        set(program ${NIMI_BROWSER_${browser}})
        find_program(NIMI_${browser} ${program})
        if(NIMI_${browser})
            add_test(NAME web.${browser} COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web.mjs ${site} ${browser}
                ${NIMI_${browser}} $<TARGET_FILE:nimi>)
            set_tests_properties(web.${browser} PROPERTIES FIXTURES_REQUIRED web LABELS web
                ENVIRONMENT NIMI_PYTHON=${NIMI_PYTHON})
        else()
            nimi_skipped_test(web.${browser} PROGRAMS ${program} LABELS web)
        endif()
    endforeach()
endfunction()
