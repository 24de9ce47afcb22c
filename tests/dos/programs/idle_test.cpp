// IDLETEST.COM: while no task can run, the idle task gives resident
// programs their background time (INT 28h, only while DOS is not inside a
// call) and gives the time slice back to a host that answers INT 2Fh
// AX=1680h, resting with HLT where none does. Stand-in hooks (idle_hooks.S)
// count the calls; a task that wakes every 10 ticks keeps time meanwhile.
//
//   IDLETEST         the time-slice call is not answered: it is asked once,
//                    then each idle wait is one INT 28h and a HLT, so about
//                    one call a tick
//   IDLETEST answer  it is answered: every idle wait asks it again right
//                    after the INT 28h and does not halt, so many calls a
//                    tick
#include <stdio.h>
#include <string.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" {
FarPointer idle_in_dos_flag = {0, 0};
FarPointer idle_previous_dos_idle = {0, 0};
FarPointer idle_previous_multiplex = {0, 0};
uint32_t idle_dos_idle_calls = 0;
uint16_t idle_calls_in_dos = 0;
uint32_t idle_time_slice_calls = 0;
uint16_t idle_time_slice_answer = 0;
void dos_idle_hook_isr();
void multiplex_hook_isr();
}

namespace {

constexpr uint16_t ROUNDS = 100;
constexpr TickType PERIOD = 10;
TickType most_late = 0;
TickType ticks_at_end = 0;

void periodic_body(void* parameter) {
    (void)parameter;
    TickType previous = tick_count;
    for (uint16_t round = 0; round < ROUNDS; ++round) {
        task_delay_periodic(&previous, PERIOD);
        const TickType late = static_cast<TickType>(tick_count - previous);
        most_late = late > most_late ? late : most_late;
    }
    ticks_at_end = tick_count;
    scheduler_stop();
}

FarPointer address_of(void (*handler)()) {
    return FarPointer{pc_offset_of(reinterpret_cast<void*>(handler)), pc_program_segment()};
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)envp;
    const bool answered = argc > 1 && strcmp(argv[1], "answer") == 0;
    idle_time_slice_answer = answered ? 1 : 0;
    idle_in_dos_flag = pc_dos_busy_flag_address();
    (void)task_create(periodic_body, "Periodic", 256, nullptr, 5, nullptr, nullptr, nullptr);
    idle_previous_dos_idle = pc_get_vector(0x28);
    idle_previous_multiplex = pc_get_vector(0x2F);
    pc_set_vector(0x28, address_of(dos_idle_hook_isr));
    pc_set_vector(0x2F, address_of(multiplex_hook_isr));
    scheduler_start();
    pc_set_vector(0x2F, idle_previous_multiplex);
    pc_set_vector(0x28, idle_previous_dos_idle);

    const uint32_t idle_calls = idle_dos_idle_calls;
    const uint32_t slice_calls = idle_time_slice_calls;
    printf("answered=%u ticks=%lu most_late=%lu dos_idle_calls=%lu in_dos=%u time_slice_calls=%lu\n",
           answered ? 1U : 0U, static_cast<unsigned long>(ticks_at_end),
           static_cast<unsigned long>(most_late), static_cast<unsigned long>(idle_calls),
           idle_calls_in_dos, static_cast<unsigned long>(slice_calls));
    check(ticks_at_end == ROUNDS * PERIOD && most_late == 0, "periodic_task_on_time",
          "ended at %lu, at most %lu late", static_cast<unsigned long>(ticks_at_end),
          static_cast<unsigned long>(most_late));
    check(idle_calls_in_dos == 0, "dos_idle_only_while_dos_is_not_busy", "%u calls inside DOS",
          idle_calls_in_dos);
    if (answered) {
        check(idle_calls > 2U * ticks_at_end, "dos_idle_at_every_idle_wait_without_halting",
              "%lu calls", static_cast<unsigned long>(idle_calls));
        check(slice_calls + 1 >= idle_calls && slice_calls <= idle_calls,
              "time_slice_given_back_at_every_idle_wait", "%lu of %lu",
              static_cast<unsigned long>(slice_calls), static_cast<unsigned long>(idle_calls));
    } else {
        check(idle_calls >= ticks_at_end * 9U / 10 && idle_calls <= static_cast<uint32_t>(ticks_at_end) + 20,
              "dos_idle_about_once_a_tick_between_halts", "%lu calls in %lu ticks",
              static_cast<unsigned long>(idle_calls), static_cast<unsigned long>(ticks_at_end));
        check(slice_calls == 1, "unanswered_time_slice_asked_once", "%lu calls",
              static_cast<unsigned long>(slice_calls));
    }
    return 1;
}
