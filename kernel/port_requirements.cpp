// What the kernel needs of a port's constants (port_config.h), checked when
// the kernel is compiled for that port, each by the constant's name: a new
// port, or a changed value, fails here with a sentence instead of in the
// arithmetic of some file that happens to use it.
#include "kernel/kernel_config.h"
#include "kernel/stack_check.h"
#include "port/port.h"

namespace tick86::kernel {

// Stack depths are counted in words of 16-bit code; a task's stack is
// created in bytes, a 16-bit count.
static_assert(PORT_STACK_WORD_BYTES >= 2 && PORT_STACK_WORD_BYTES % 2 == 0,
              "PORT_STACK_WORD_BYTES is a whole number of 16-bit words");
static_assert(PORT_MIN_STACK_WORDS > 0 && PORT_MIN_STACK_WORDS <= 0xFFFF / PORT_STACK_WORD_BYTES,
              "PORT_MIN_STACK_WORDS is a depth whose bytes fit 16 bits");
static_assert(IDLE_STACK_WORDS >= PORT_MIN_STACK_WORDS &&
                  IDLE_STACK_WORDS <= 0xFFFF / PORT_STACK_WORD_BYTES,
              "PORT_MIN_STACK_WORDS leaves the idle task's IDLE_STACK_WORDS usable");

// The guard zone holds the word the overflow check reads, and the smallest
// stack has room above it.
static_assert(PORT_STACK_GUARD_BYTES >= sizeof(StackGuardWord),
              "PORT_STACK_GUARD_BYTES holds the stack check's guard word");
static_assert(uint32_t{PORT_MIN_STACK_WORDS} * PORT_STACK_WORD_BYTES > PORT_STACK_GUARD_BYTES,
              "PORT_MIN_STACK_WORDS gives a stack larger than PORT_STACK_GUARD_BYTES");

// The trace ring is indexed by a 16-bit mask, and its clock counts within a
// tick.
static_assert(PORT_TRACE_RECORDS > 0 && PORT_TRACE_RECORDS <= 0x8000 &&
                  (PORT_TRACE_RECORDS & (PORT_TRACE_RECORDS - 1)) == 0,
              "PORT_TRACE_RECORDS is a power of two of at most 32768");
static_assert(PORT_TRACE_CLOCKS_PER_TICK > 0, "PORT_TRACE_CLOCKS_PER_TICK counts at least one");

}  // namespace tick86::kernel
