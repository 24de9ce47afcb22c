// The whole public interface of tick86, for the port the program is built
// for: tasks and the scheduler, task control and information, the task
// report, faults, queues, semaphores and mutexes, the critical section,
// and the port's own calls (on the host its tick sources, time control,
// interrupt lines and trace dump; on the PC its interrupt handlers).
//
//   #include <tick86/tick86.h>
//
// works the same with the source tree (add_subdirectory) and with an
// installed package. Each header it includes may also be included alone.
#ifndef TICK86_TICK86_H
#define TICK86_TICK86_H

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_report.h"
#include "port/port.h"
#include "queues/queue.h"
// The chosen port's own public headers, found, as port_config.h is, on the
// include path the build gives that port.
#include "port_api.h"

#endif
