// The host's figure of the stack that typical task bodies use (see
// stack_use.h), in virtual time so that 2000 ticks take no wall time.
#include "bench/figures.h"
#include "bench/stack_use.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"

using namespace tick86;

void figure_stack_use() {
    stack_use_prepare(2000);
    hosted_set_tick_source(HostedTickSource::virtual_time);
    scheduler_start();
    stack_use_print(PORT_STACK_WORD_BYTES);
}
