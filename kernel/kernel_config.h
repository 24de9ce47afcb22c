// Build-time configuration. There are no run-time options.
#ifndef TICK86_KERNEL_KERNEL_CONFIG_H
#define TICK86_KERNEL_KERNEL_CONFIG_H

#include <stdint.h>

// The kernel's records, constants and internal operations are in namespace
// tick86, so that an application's own names, at global scope, are its own;
// the application interface (the calls, the handle types and the constants
// the calls take) is at global scope as well.
namespace tick86 {

inline constexpr uint16_t PRIORITY_LEVELS = 10;
inline constexpr uint16_t IDLE_TASK_PRIORITY = 0;
inline constexpr uint16_t TASK_NAME_SIZE = 16;
inline constexpr uint16_t TICKS_PER_SECOND = 1000;
inline constexpr uint16_t IDLE_STACK_WORDS = 256;
inline constexpr uint8_t STACK_PAINT_BYTE = 0xA5;
inline constexpr uint16_t WAIT_FOREVER = 0xFFFF;
inline constexpr uint16_t CLOCK_CHAIN_DIVIDER = 55;

// The checked build (the build option TICK86_CHECKED, on in the test and
// debug builds): misuse and broken lists are reported as faults instead of
// being met with the plain refusal alone. The checks stay compiled and
// type-checked when it is off; they are discarded as dead code.
#ifndef TICK86_CHECKED
#define TICK86_CHECKED 0
#endif
inline constexpr bool KERNEL_CHECKED = TICK86_CHECKED != 0;

static_assert(IDLE_TASK_PRIORITY < PRIORITY_LEVELS);
static_assert(PRIORITY_LEVELS <= 0xFFFF);

}  // namespace tick86

// The kernel's state and helpers are in tick86::kernel (kernel/kernel_state.h):
// code that opens that namespace, or uses it, sees these names too.
namespace tick86::kernel {
using namespace tick86;
}  // namespace tick86::kernel

// A waiting time without limit, for the blocking calls.
using tick86::WAIT_FOREVER;

#endif
