// Formatted text for the DOS library's printf family.
//
// Conversions: %s %c %u %d %x %X %%, with an optional '-' (left-justify) or
// '0' (zero-pad) flag, a field width and an 'l' length (long). Anything else
// after a '%' is written as it stands. The text goes to a sink one
// character at a time; the same code runs in the host tests.
#ifndef TICK86_PORT_PC_REAL_MODE_LIBC_FORMAT_H
#define TICK86_PORT_PC_REAL_MODE_LIBC_FORMAT_H

#include <stdarg.h>
#include <stdint.h>

struct FormatSink {
    // Takes one character; `context` is the sink's own state.
    void (*put)(void* context, char character);
    void* context;
};

// Formats into the sink; gives the number of characters produced.
uint32_t format_text(FormatSink sink, const char* format, va_list arguments);

// vsnprintf's contract: at most size - 1 characters and a terminator into
// `buffer` (nothing when size is 0); gives the length the whole text has.
uint32_t format_into_buffer(char* buffer, uint32_t size, const char* format, va_list arguments);

#endif
