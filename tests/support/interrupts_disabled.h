// For a test that plays an interrupt handler, or a kernel step, from task
// level: runs a call as interrupt level runs it, with interrupts disabled
// around it (and the caller's state put back), so that the checked build's
// context checks see what they see in the kernel's own paths.
//
//     EXPECT_EQ(with_interrupts_disabled([&] {
//                   return queue_send_from_interrupt(queue, &item, &wanted, SEND_AT_BACK);
//               }),
//               1);
#ifndef TICK86_TESTS_SUPPORT_INTERRUPTS_DISABLED_H
#define TICK86_TESTS_SUPPORT_INTERRUPTS_DISABLED_H

#include "port/port.h"

template <typename Call>
decltype(auto) with_interrupts_disabled(Call&& call) {
    struct Restore {
        CriticalState saved;
        ~Restore() { exit_critical(saved); }
    } restore{enter_critical()};
    return call();
}

#endif
