# The PC real-mode port and the small DOS run time it brings along.
#
# The port's logic and the parts of the run time that touch no hardware are
# also compiled for the host, where tests/pc_real_mode checks them against a
# simulated PC; the rest is the machine itself.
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
    ${CMAKE_CURRENT_LIST_DIR}/libc/block_heap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/libc/format.cpp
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
    ${CMAKE_CURRENT_LIST_DIR}/libc/memory.S
    ${CMAKE_CURRENT_LIST_DIR}/libc/setjmp.S
    ${CMAKE_CURRENT_LIST_DIR}/libc/string.cpp
    ${CMAKE_CURRENT_LIST_DIR}/libc/stdio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/libc/stdlib.cpp
)
