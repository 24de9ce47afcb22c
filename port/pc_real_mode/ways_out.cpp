// The ways out of the program while tasks run: Ctrl-C or Ctrl-Break, and
// exit called by a task. Each gives the PC back before DOS ends the program.
//
// DOS answers a break by raising INT 23h from inside the INT 21h call that
// noticed it, on the caller's stack; its own handler ends the program. If the
// kernel's handlers were still installed then, vector 0x08 would point into
// memory DOS has just taken back and the PC would hang at the next tick.
// The port's INT 23h handler (dos/handlers.S) asks here what to do: while
// tasks run it ends the scheduler exactly as scheduler_stop does, so
// port_start gives the vectors and the timer back, scheduler_start returns
// and the program exits through main. DOS allows a break handler to leave
// this way: it has finished with its own state before it raises INT 23h.
#include "kernel/scheduler.h"
#include "kernel/task.h"
#include "pc_port.h"
#include "port/port.h"

extern "C" BreakAction port_on_break() {
    if (port_running == 0) {
        return BreakAction::let_dos_end_program;
    }
    if (scheduler_running == 0) {
        // Raised by one of the DOS calls that give the vectors back.
        return BreakAction::ignore;
    }
    scheduler_stop();
}

extern "C" void port_leave_program() {
    if (port_running == 0) {
        return;
    }
    // exit called by a task: the scheduler ends here without going back to
    // port_start. The tick handler leaves the kernel alone from now on.
    port_disable_interrupts();
    scheduler_running = 0;
    port_restore_vectors();
    port_running = 0;
}
