// Puts every kernel global and list back to its value at program start.
// Kernel memory is not touched: each port's test fixture gives its own heap
// back.
#ifndef TICK86_TESTS_SUPPORT_KERNEL_RESET_H
#define TICK86_TESTS_SUPPORT_KERNEL_RESET_H

void kernel_globals_reset();

#endif
