# Queues, semaphores and mutexes. Shared by every build (hosted and DOS).
set(TICK86_QUEUES_SOURCES)
