// The stand-in INT 1Ch hook of clock_hook.S: the BIOS clock raises INT 1Ch
// on each of its ticks (every 54th or 55th kernel tick, through the
// chaining), and the hook runs the program's clock_hook_body there, with
// the program's segments and interrupts disabled, then goes on to the hook
// found when it was installed.
#ifndef TICK86_TESTS_DOS_CLOCK_HOOK_H
#define TICK86_TESTS_DOS_CLOCK_HOOK_H

#include "pc_hardware.h"
#include "pc_port.h"

extern "C" {
// Defined by each program that links clock_hook.S.
void clock_hook_body();
// In clock_hook.S.
extern FarPointer previous_clock_hook;
void clock_hook_isr();
}

inline void install_clock_hook() {
    previous_clock_hook = pc_get_vector(0x1C);
    pc_set_vector(0x1C, FarPointer{pc_offset_of(reinterpret_cast<void*>(clock_hook_isr)),
                                   pc_program_segment()});
}

inline void remove_clock_hook() { pc_set_vector(0x1C, previous_clock_hook); }

#endif
