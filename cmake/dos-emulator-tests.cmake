# DOS programs are tested on two emulators: DOSBox, and DOSBox-X (the
# WebAssembly build of the npm package `emulators`, run headless by Node
# through tests/dos/run-dosbox-x.js). tests/dos/run-dosbox.sh, through which
# every test script runs its programs, picks the emulator from
# TICK86_EMULATOR, so one test command serves both.
#
# tick86_dos_test(NAME name COMMAND command args...
#                 [DOSBOX_ONLY reason | DOSBOX_X_ONLY reason])
#   adds the test NAME, run in DOSBox, and its twin NAME_on_dosbox_x: the
#   same command in DOSBox-X, with every path under this directory's build
#   folder moved under dosbox-x/ so that the two can run side by side. The
#   tests are labelled dosbox and dosbox-x (ctest -L dosbox-x runs the
#   second emulator's alone). DOSBOX_ONLY, with the reason, keeps a test
#   that needs what only DOSBox gives (keystrokes typed into its window, its
#   serial port) off DOSBox-X, or one whose difference there is known and
#   not yet resolved; DOSBOX_X_ONLY makes NAME a DOSBox-X run
#   alone, for what only DOSBox-X gives (a processor before the 386). The
#   tests' ENVIRONMENT property names the emulator: a test that needs more
#   variables sets them in its COMMAND (env NAME=VALUE ...), so that its twin
#   has them too.
#
# tick86_dos_check_emulator_tests(): at the end of a directory's list, adds
#   a test that fails naming every test of the directory added by plain
#   add_test without the label no_emulator: a test that runs a DOS program
#   is added by tick86_dos_test, so that it runs on both emulators.
function(tick86_dos_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;DOSBOX_ONLY;DOSBOX_X_ONLY" "COMMAND")
    if(NOT arg_NAME OR NOT arg_COMMAND OR arg_UNPARSED_ARGUMENTS
       OR (DEFINED arg_DOSBOX_ONLY AND DEFINED arg_DOSBOX_X_ONLY))
        message(FATAL_ERROR "tick86_dos_test(NAME name COMMAND command... "
            "[DOSBOX_ONLY reason | DOSBOX_X_ONLY reason])")
    endif()
    if(NOT DEFINED arg_DOSBOX_X_ONLY)
        add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
        set_tests_properties(${arg_NAME} PROPERTIES
            ENVIRONMENT TICK86_EMULATOR=dosbox LABELS dosbox)
        set_property(DIRECTORY APPEND PROPERTY TICK86_DOS_EMULATOR_TESTS ${arg_NAME})
    endif()
    if(DEFINED arg_DOSBOX_ONLY)
        return()
    endif()
    set(twin_command "")
    foreach(argument IN LISTS arg_COMMAND)
        string(REPLACE "${CMAKE_CURRENT_BINARY_DIR}/" "${CMAKE_CURRENT_BINARY_DIR}/dosbox-x/"
            argument "${argument}")
        list(APPEND twin_command "${argument}")
    endforeach()
    if(DEFINED arg_DOSBOX_X_ONLY)
        set(twin ${arg_NAME})
    else()
        set(twin ${arg_NAME}_on_dosbox_x)
    endif()
    add_test(NAME ${twin} COMMAND ${twin_command})
    set_tests_properties(${twin} PROPERTIES
        ENVIRONMENT TICK86_EMULATOR=dosbox-x LABELS dosbox-x)
    set_property(DIRECTORY APPEND PROPERTY TICK86_DOS_EMULATOR_TESTS ${twin})
endfunction()

function(tick86_dos_check_emulator_tests)
    get_directory_property(tests TESTS)
    get_directory_property(registered TICK86_DOS_EMULATOR_TESTS)
    set(unregistered "")
    foreach(test IN LISTS tests)
        get_test_property(${test} LABELS labels)
        if(NOT test IN_LIST registered AND NOT "no_emulator" IN_LIST labels)
            list(APPEND unregistered ${test})
        endif()
    endforeach()
    list(JOIN unregistered " " unregistered)
    set(name dos_every_program_test_runs_on_both_emulators)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DUNREGISTERED=${unregistered}"
        -P ${PROJECT_SOURCE_DIR}/tests/dos/check-emulator-tests.cmake)
    set_tests_properties(${name} PROPERTIES LABELS no_emulator)
endfunction()
