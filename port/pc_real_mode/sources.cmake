# The PC real-mode port and the small DOS run time it brings along
# (runtime/dos/).
#
# The port's logic and the parts of the run time that touch no hardware are
# also compiled for the host, where tests/pc_real_mode checks them against a
# simulated PC; the rest is the machine itself.
include(${CMAKE_CURRENT_LIST_DIR}/../../runtime/dos/sources.cmake)
set(TICK86_PC_PORT_LOGIC_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/critical.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ways_out.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stack_guards.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interrupts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/give_back.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyboard_wait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_clock.cpp
    ${TICK86_DOS_RUNTIME_LOGIC_SOURCES}
)
set(TICK86_PORT_SOURCES
    ${TICK86_PC_PORT_LOGIC_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/dos/hardware.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dos/limits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dos/handlers.S
    ${CMAKE_CURRENT_LIST_DIR}/dos/keyboard_hooks.S
    ${CMAKE_CURRENT_LIST_DIR}/dos/entry_check.S
    ${CMAKE_CURRENT_LIST_DIR}/dos/start.S
    ${CMAKE_CURRENT_LIST_DIR}/dos/start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dos/trace_file.cpp
    ${TICK86_DOS_RUNTIME_MACHINE_SOURCES}
)
