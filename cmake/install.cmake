# `cmake --install`: the headers, the library and a package configuration,
# so that an application's find_package(tick86) gives tick86::tick86.
#
#   <prefix>/include/tick86/      kernel/ lists/ queues/ port/ headers (and
#                                 drivers/ for the PC port)
#   <prefix>/lib/libtick86.a      (and libtick86_serial.a for the PC port)
#   <prefix>/lib/cmake/tick86/    tick86Config.cmake and the targets; for the
#                                 PC port also dos-toolchain.cmake,
#                                 dos-program.cmake and dos.ld
#   <prefix>/share/tick86/gdb/    for the hosted port, the gdb commands
include(CMakePackageConfigHelpers)

set(TICK86_PACKAGE_DIR lib/cmake/tick86)

foreach(folder lists kernel queues)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION include/tick86/${folder}
            FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/port/port.h ${PROJECT_SOURCE_DIR}/port/platform_heap.h
        DESTINATION include/tick86/port)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/port/${TICK86_PORT}/
        DESTINATION include/tick86/port/${TICK86_PORT}
        FILES_MATCHING PATTERN "*.h")

install(TARGETS tick86 EXPORT tick86Targets ARCHIVE DESTINATION lib)
if(TICK86_PORT STREQUAL "pc_real_mode")
    # The PC's device drivers: tick86::serial.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/drivers/serial/ DESTINATION include/tick86/drivers/serial
            FILES_MATCHING PATTERN "*.h")
    install(TARGETS tick86_serial EXPORT tick86Targets ARCHIVE DESTINATION lib)
endif()
install(EXPORT tick86Targets NAMESPACE tick86:: DESTINATION ${TICK86_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tick86Config.cmake.in
    ${PROJECT_BINARY_DIR}/tick86Config.cmake
    INSTALL_DESTINATION ${TICK86_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tick86ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion
    # The configuration itself checks that the application builds for the
    # package's port, and says what to change when it does not.
    ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/tick86Config.cmake
              ${PROJECT_BINARY_DIR}/tick86ConfigVersion.cmake
        DESTINATION ${TICK86_PACKAGE_DIR})
if(TICK86_PORT STREQUAL "hosted_linux")
    # The task-aware gdb commands: source <prefix>/share/tick86/gdb/tick86.py
    install(FILES ${PROJECT_SOURCE_DIR}/tools/gdb/tick86.py DESTINATION share/tick86/gdb)
endif()
if(TICK86_PORT STREQUAL "pc_real_mode")
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/dos-toolchain.cmake
                  ${PROJECT_SOURCE_DIR}/cmake/dos-program.cmake
                  ${PROJECT_SOURCE_DIR}/port/pc_real_mode/dos/dos.ld
            DESTINATION ${TICK86_PACKAGE_DIR})
endif()
