// The application's own globals and functions, under the names the kernel
// gives its state and its helpers. Every public header is included, so the
// kernel's declarations have to leave these names to the application, and
// its library must not claim them when the program is linked.
#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_report.h"
#include "port/port.h"
#include "queues/queue.h"
// Only the selected port's folder is on the include path.
#if __has_include("hosted_port.h")
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/hosted_linux/hosted_time.h"
#include "port/hosted_linux/hosted_trace.h"
#endif
#if __has_include("pc_interrupts.h")
#include "port/pc_real_mode/pc_interrupts.h"
#endif

#include "own_names.h"

// The public headers bring none of the kernel's state with them: were its
// declarations among them, these would contradict them and not compile.
// (Declarations only: nothing refers to them.)
namespace tick86::kernel {
extern int current_task;
extern int ready_lists;
}  // namespace tick86::kernel

int task_count;
int tick_count;
int current_task;
int ready_lists;
int scheduler_running;
int deferred_ready_list;

// With the kernel's own signatures, so that the linker would take one for
// the other if the kernel's were not kept apart.
TaskHandle task_of(ListItem* item) { return static_cast<TaskHandle>(item->owner); }
void make_ready(TaskHandle task) { task->trace_number = 7; }
void kernel_lists_init() { ++ready_lists; }
void task_select_next() { ++current_task; }
void kernel_tick() { ++tick_count; }

void note_item(uint16_t n) {
    ++task_count;
    tick_count += n;
}

void reset_own_names() {
    kernel_lists_init();
    task_select_next();
}

bool own_names_kept(uint16_t items, uint16_t sum) {
    return task_count == items && tick_count == sum && ready_lists == 1 && current_task == 1 &&
           scheduler_running == 0 && deferred_ready_list == 0;
}
