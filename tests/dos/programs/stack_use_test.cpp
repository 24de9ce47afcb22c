// STACKUSE.COM: the stack typical task bodies use on the PC (see
// bench/stack_use.h), for the table in docs/stack-sizes.md; each must stay clear of the
// guard zone of a 256-word stack.
#include <stdio.h>

#include "bench/stack_use.h"
#include "kernel/scheduler.h"
#include "port_config.h"
#include "probe.h"

using namespace tick86::kernel;

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    stack_use_prepare(2000);
    scheduler_start();
    stack_use_print(PORT_STACK_WORD_BYTES);
    // What the stack check lets a body use: down to the guard zone, or in
    // the checked build down to the limit tested at every function entry.
    const uint16_t room = STACK_USE_DEPTH - (TICK86_ENTRY_CHECK != 0
                                                 ? PORT_ENTRY_CHECK_MARGIN_WORDS
                                                 : PORT_STACK_GUARD_BYTES / PORT_STACK_WORD_BYTES);
    for (uint16_t i = 0; i < STACK_USE_BODIES; ++i) {
        const StackUse& use = stack_use_results()[i];
        check(use.words_used > 0 && use.words_used < room, use.body, "%u words", use.words_used);
    }
    return 1;
}
