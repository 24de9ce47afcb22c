# The task scheduler. Shared by every build (hosted and DOS).
set(TICK86_KERNEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kernel_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_create.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_delete.cpp
)
