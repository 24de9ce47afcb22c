# The serial driver (PC port only): the DOS programs that use it link
# tick86_serial; the host tests compile the same sources against the
# simulated PC.
set(TICK86_SERIAL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/serial_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_interrupt.cpp
)
