# Fails when UNREGISTERED names tests (cmake/dos-emulator-tests.cmake):
#   cmake "-DUNREGISTERED=name name..." -P check-emulator-tests.cmake
if(UNREGISTERED)
    message(FATAL_ERROR "FAIL tests added by plain add_test, so run on DOSBox alone: "
        "${UNREGISTERED}. A test that runs a DOS program is added with tick86_dos_test "
        "(cmake/dos-emulator-tests.cmake), with DOSBOX_ONLY and a reason if it needs what "
        "only DOSBox gives; one that runs none gets the label no_emulator.")
endif()
message("PASS every test of tests/dos that runs a DOS program is added by tick86_dos_test")
