#include "tests/scenario/trace.h"

#include <stdio.h>

namespace {
char buffer[4096];
size_t length = 0;
}  // namespace

void trace_clear() { length = 0; }

void trace_put(char token) {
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
