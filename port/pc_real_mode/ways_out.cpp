// The ways out of the program while tasks run: Ctrl-C or Ctrl-Break, and
// exit called by a task. Each gives the PC back before DOS ends the program.
//
// The BIOS answers Ctrl-Break by raising INT 1Bh from inside its keyboard
// interrupt. DOS's own handler there only notes it, for the next DOS call
// that checks, so with tasks that do not call DOS the break would never
// come. While the port runs INT 1Bh is ours (dos/handlers.S): it notes the
// break in port_tick_notes, and the next tick that finds a task's own
// code ends the scheduler from the interrupt stack, as scheduler_stop does
// from a task. The break does not go on to DOS, which would end the
// program at main's next DOS call after the scheduler has returned.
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
//
// DOS's critical-error handler (INT 24h) is ours for the same reason: DOS's
// own asks the user and may abort the program. Ours answers "fail", so the
// DOS call gives an error result to the task; where DOS does not offer
// "fail" the program is going to be aborted whatever the answer, so the PC
// is given back first. DOS calls are not allowed inside INT 24h, so the
// vectors are then written into the table directly.
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

uint16_t pc_dos_version = 0;

extern "C" BreakAction port_on_break() {
    if (port_running == 0) {
        // DOS is about to end the program: no application line may keep a
        // handler in memory that DOS takes back.
        pc_detach_all_interrupts();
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
        // From main: only application lines may still be attached.
        pc_detach_all_interrupts();
        return;
    }
    // exit called by a task: the scheduler ends here without going back to
    // port_start.
    port_restore_pc();
}

extern "C" uint8_t port_on_critical_error(uint8_t dos_ah) {
    const bool answers_reported = pc_dos_version >= PC_DOS_REPORTS_ANSWERS;
    if (!answers_reported || (dos_ah & CRITICAL_ERROR_FAIL_OFFERED) != 0) {
        return CRITICAL_ERROR_FAIL;
    }
    pc_use_vector_table_directly();
    port_restore_pc();
    return CRITICAL_ERROR_ABORT;
}
