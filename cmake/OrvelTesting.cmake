# Test helpers for every folder of the project.

# orvel_add_tests(NAME [HEADLESS] SOURCES... [LIBRARIES libs...])
# A GoogleTest program with JUCE's message loop and no display. HEADLESS programs link the DSP layers and
# the headless JUCE build only; the others link the plug-in's code (processor, editor, web view). Its tests
# carry the program's name as their label (a test preset picks programs by it).
function(orvel_add_tests name)
    cmake_parse_arguments(arg "HEADLESS" "" "LIBRARIES" ${ARGN})
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    if(arg_HEADLESS)
        orvel_headless_program(${name} orvel_test_main_headless ${arg_LIBRARIES})
    else()
        target_link_libraries(${name} PRIVATE orvel_test_main ${arg_LIBRARIES})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "DISPLAY=" LABELS ${name})
endfunction()

# orvel_add_app_test(NAME SCRIPT): runs a bash script (relative to the calling folder) against the built
# application, under the shared harness (Shared/vst3/tests/app/harness.sh, found through APP_TESTS).
function(orvel_add_app_test name script)
    add_test(NAME ${name} COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/${script}")
    set_tests_properties(${name} PROPERTIES
        LABELS app
        TIMEOUT 300
        ENVIRONMENT "APP=$<TARGET_FILE:${ORVEL_PLUGIN_TARGET}_Standalone>;STATETOOL=$<TARGET_FILE:orvel_statetool>;JACKPLAY=$<TARGET_FILE:orvel_jackplay>;DENOISE_TOOL=$<TARGET_FILE:denoise-lite>;APP_TESTS=${ORVEL_APP_TEST_DIR}")
endfunction()
