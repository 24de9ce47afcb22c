// PCBACK.COM: run after a program that ended by a fault; checks that the PC
// was given back: vector 0x08 as it was before that program started (kept
// in user vector 0x66), the marks it left in 0x80 and 0x81, and the timer
// at its standard rate. Then puts 0x80 and 0x81 back from 0x65 and 0x67.
#include <stdio.h>

#include "probe.h"

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const MachineState now = machine_state();
    print_machine_state("after", now);
    check(now.timer_vector == pc_get_vector(0x66), "vector_08_given_back", "");
    check(now.yield_vector == FarPointer{0x5678, 0x1234}, "vector_80_given_back", "");
    check(now.chain_vector == FarPointer{0x9ABC, 0x2345}, "vector_81_given_back", "");
    const uint16_t peak = timer_counter_peak();
    check(peak > 20000, "timer_standard_rate", "counter peak %u", peak);
    pc_set_vector(0x80, pc_get_vector(0x65));
    pc_set_vector(0x81, pc_get_vector(0x67));
    return 0;
}
