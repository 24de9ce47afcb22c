# Queues, semaphores and mutexes. Shared by every build (hosted and DOS).
set(TICK86_QUEUES_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/queue_object.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_items.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_send_receive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_critical.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_from_interrupt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mutex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mutex_holder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_registry.cpp
)
