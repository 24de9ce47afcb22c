# The small DOS run time that programs on the PC real-mode port link: the C
# headers the toolchain's -nostdinc leaves out (include/), printing through
# DOS, strings, the heap, setjmp and the program's end.
#
# The parts that touch no hardware (the heap and the formatting engine) are
# also compiled for the host, where tests/pc_real_mode checks them.
set(TICK86_DOS_RUNTIME_LOGIC_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/block_heap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format.cpp
)
set(TICK86_DOS_RUNTIME_MACHINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory.S
    ${CMAKE_CURRENT_LIST_DIR}/setjmp.S
    ${CMAKE_CURRENT_LIST_DIR}/string.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stdio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stdlib.cpp
)
