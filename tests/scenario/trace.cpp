#include "tests/scenario/trace.h"

#include <stdio.h>

#include "kernel/invariants.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {
char buffer[4096];
size_t length = 0;
}  // namespace

void trace_clear() { length = 0; }

void trace_put(char token) {
    // Every step a scenario records is also a point where the kernel's
    // lists must agree (in the checked build; broken lists end the test).
    // Not while an injection is armed: the walk's critical section is an
    // enabling point and would move the injected interrupt.
    if constexpr (KERNEL_CHECKED) {
        if (!hosted_injection_armed()) {
            kernel_check_invariants_now("scenario step", port_in_interrupt());
        }
    }
    if (length < sizeof buffer) {
        buffer[length++] = token;
    }
}

void trace_put_number(char token, unsigned number) {
    char text[16];
    const int count = snprintf(text, sizeof text, "%c%u,", token, number);
    for (int i = 0; i < count; ++i) {
        trace_put(text[i]);
    }
}

std::string trace_text() { return std::string(buffer, length); }
size_t trace_length() { return length; }
