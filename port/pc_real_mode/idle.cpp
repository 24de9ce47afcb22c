// The idle task's wait on the PC: DOS's background time, the host's time
// slice, and the processor's rest.
//
// How this works. The kernel's idle task calls port_idle_wait, with
// interrupts disabled, whenever no other task can run. Resident programs
// (a print spooler, a network redirector) do their background work when
// DOS raises INT 28h from inside its own waits for a key; tasks that never
// wait in DOS would starve them, so the idle raises it, but only while DOS
// is not inside a call (its InDOS flag is 0), since a hook may call DOS.
// Then, under a host that runs DOS programs in a window and answers INT 2Fh
// AX=1680h (AL = 0), the rest of the time slice goes back to the host,
// which resumes the program at its next interrupt or slice; elsewhere HLT
// rests the processor until the next interrupt. The first call that is not
// answered shows that there is no such host: from then on only HLT.
//
// Each of these returns at the latest at the next interrupt, which is at
// most a tick away, so the bound the kernel gives holds whichever it was.
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

FarPointer port_dos_busy_flag = {0, 0};
TimeSliceHost port_time_slice_host = TimeSliceHost::not_asked;

void tick86::port_idle_wait(TickType ticks) {
    (void)ticks;
    if (port_dos_busy_flag.segment != 0 && pc_far_byte(port_dos_busy_flag) == 0) {
        pc_raise_dos_idle();
    }
    if (port_time_slice_host != TimeSliceHost::absent) {
        if (pc_release_time_slice()) {
            port_time_slice_host = TimeSliceHost::present;
            return;
        }
        port_time_slice_host = TimeSliceHost::absent;
    }
    pc_wait_for_interrupt();
}
