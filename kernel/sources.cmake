# The task scheduler. Shared by every build (hosted and DOS).
set(TICK86_KERNEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kernel_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_create.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_delete.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wait_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wait_stamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/priority_inheritance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/priority.cpp
    ${CMAKE_CURRENT_LIST_DIR}/suspend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
)
