# The hosted Linux port (x86-64).
set(TICK86_PORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/context_switch.S
    ${CMAKE_CURRENT_LIST_DIR}/interrupts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stack_switch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app_interrupts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/injection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stack_guard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_port.cpp
)
