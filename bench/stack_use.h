// The stack that typical task bodies use, measured the same way on both
// ports: each body runs as its own task for a while, with ticks landing on
// its stack, and the painted words it never touched are counted.
#ifndef TICK86_BENCH_STACK_USE_H
#define TICK86_BENCH_STACK_USE_H

#include <stdint.h>

inline constexpr uint16_t STACK_USE_BODIES = 6;
// Every measured task gets this depth (words of the port's stack unit).
inline constexpr uint16_t STACK_USE_DEPTH = 256;

struct StackUse {
    const char* body;
    // Stack-depth words used, deepest seen.
    uint16_t words_used;
};

// Creates the measured tasks and one that ends the scheduler after `ticks`
// ticks; start the scheduler afterwards. The results are valid once
// scheduler_start has returned.
void stack_use_prepare(uint16_t ticks);
const StackUse* stack_use_results();

// Prints one line per body: "stack_use <body> <words> words (<bytes> bytes)".
void stack_use_print(uint16_t word_bytes);

#endif
