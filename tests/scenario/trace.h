// A record that tasks append tokens to as they run; the test compares the
// whole sequence afterwards. Tasks may not allocate or assert (every task
// shares the one OS thread), so the record is a fixed buffer.
#ifndef TICK86_TESTS_SCENARIO_TRACE_H
#define TICK86_TESTS_SCENARIO_TRACE_H

#include <string>

void trace_clear();
void trace_put(char token);
// Appends "<token><number>," e.g. "H12,".
void trace_put_number(char token, unsigned number);
std::string trace_text();
size_t trace_length();

#endif
