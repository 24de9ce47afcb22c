// Time limits that survive the retries of one blocking call and the wrap of
// the 16-bit tick count.
//
// How this works. A blocking call stamps (tick_wrap_count, tick_count) the
// first time it has to wait. Each later check measures the ticks since the
// stamp modulo 65536, takes them off the caller's remaining count and
// re-stamps, so the limit is used up in steps and a single wrap between two
// checks is measured exactly. Only when the count has wrapped and come back
// to or past the stamp (65536 ticks or more) does the modulo difference lie;
// that case is caught first and counts as run out.
#include "kernel/context_check.h"
#include "kernel/kernel_internal.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

void tick86::kernel::wait_stamp_start_irqoff(WaitStamp* stamp) {
    kernel_assert_interrupts_disabled(__func__);
    stamp->wrap_count_at_start = tick_wrap_count;
    stamp->tick_at_start = tick_count;
}

uint16_t tick86::kernel::wait_stamp_expired(WaitStamp* stamp, TickType* wait_ticks) {
    uint16_t expired = 0;
    const CriticalState saved = enter_critical();
    if (*wait_ticks == WAIT_FOREVER) {
        expired = 0;
    } else if (tick_wrap_count != stamp->wrap_count_at_start &&
               tick_count >= stamp->tick_at_start) {
        expired = 1;
    } else {
        const TickType elapsed = static_cast<TickType>(tick_count - stamp->tick_at_start);
        if (elapsed < *wait_ticks) {
            *wait_ticks = static_cast<TickType>(*wait_ticks - elapsed);
            wait_stamp_start_irqoff(stamp);
            expired = 0;
        } else {
            expired = 1;
        }
    }
    exit_critical(saved);
    return expired;
}
