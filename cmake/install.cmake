# `cmake --install`: the public headers, the library and a package
# configuration, so that an application's find_package(tick86) gives
# tick86::tick86.
#
#   <prefix>/include/tick86/tick86.h  the umbrella header, <tick86/tick86.h>
#   <prefix>/include/tick86/          the public headers an application
#                                     includes: kernel/ lists/ queues/ port/
#   <prefix>/lib/libtick86.a          the kernel and the port, without the
#                                     tests' hooks
#   <prefix>/lib/libtick86_serial.a   for the PC port, the serial driver
#                                     (tick86::serial; its header in
#                                     include/tick86/drivers/serial/)
#   <prefix>/lib/cmake/tick86/        tick86Config.cmake and the targets; for
#                                     the PC port also dos-toolchain.cmake,
#                                     dos-program.cmake and dos.ld
#   <prefix>/share/tick86/gdb/        for the hosted port, the gdb commands
#
# Only the application's interface is installed: the kernel's state, its
# internal helpers and the ports' private headers stay in the source tree.
include(CMakePackageConfigHelpers)

set(TICK86_PACKAGE_DIR lib/cmake/tick86)

# The public headers, each usable alone, and what they include.
set(TICK86_PUBLIC_HEADERS
    kernel/fault.h
    kernel/kernel_config.h
    kernel/scheduler.h
    kernel/task_control.h
    kernel/task_info.h
    kernel/task_record.h
    kernel/task_report.h
    lists/list.h
    queues/queue.h
    port/port.h
    port/${TICK86_PORT}/port_api.h
    port/${TICK86_PORT}/port_config.h
    port/${TICK86_PORT}/port_inline.h)
if(TICK86_PORT STREQUAL "hosted_linux")
    list(APPEND TICK86_PUBLIC_HEADERS
        port/hosted_linux/hosted_interrupts.h
        port/hosted_linux/hosted_port.h
        port/hosted_linux/hosted_time.h
        port/hosted_linux/hosted_trace.h)
else()
    list(APPEND TICK86_PUBLIC_HEADERS port/pc_real_mode/pc_interrupts.h
                                      port/pc_real_mode/pc_keyboard.h)
endif()
foreach(header ${TICK86_PUBLIC_HEADERS})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION include/tick86/${folder})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/tick86/tick86.h DESTINATION include/tick86)
if(TICK86_PORT STREQUAL "pc_real_mode")
    # The DOS run time's C headers, which every program for the PC includes.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/dos/include/
            DESTINATION include/tick86/runtime/dos/include
            FILES_MATCHING PATTERN "*.h")
endif()

install(TARGETS ${TICK86_INSTALLED_LIBRARY} EXPORT tick86Targets ARCHIVE DESTINATION lib)
if(TICK86_PORT STREQUAL "pc_real_mode")
    # The PC's device drivers: tick86::serial, and its one public header.
    install(FILES ${PROJECT_SOURCE_DIR}/drivers/serial/serial.h
            DESTINATION include/tick86/drivers/serial)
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
