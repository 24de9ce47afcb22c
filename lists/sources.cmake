# The item lists. Shared by every build (hosted and DOS).
set(TICK86_LISTS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/list.cpp)
