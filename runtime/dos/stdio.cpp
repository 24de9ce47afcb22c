// Standard output of the DOS library: a buffer per stream, written out with
// INT 21h function 40h when it fills and at fflush.
//
// Any task may print at any time, with no lock of its own. Every call that
// touches a stream does all its work under the scheduler lock: the buffer
// and its length are shared by every task, and a switch between storing a
// character and counting it would let another task's text land on top of
// it. The lock is held across the writes to DOS too, so one call's text
// comes out in one piece however long it is; DOS, which is not reentrant,
// never lets the tick switch while it runs anyway. Before the start and
// after the end only main prints, and nothing is taken.
#include <stdio.h>
#include <string.h>

#include "format.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"

struct DosStream {
    uint16_t handle;
    // 0 not yet asked, 1 a character device, 2 a file or pipe.
    uint16_t kind;
    uint16_t length;
    char buffer[128];
};

namespace {

DosStream output_stream = {1, 0, 0, {}};
DosStream error_stream = {2, 0, 0, {}};

constexpr uint16_t KIND_UNKNOWN = 0;
constexpr uint16_t KIND_DEVICE = 1;
constexpr uint16_t KIND_FILE = 2;

void write_handle(uint16_t handle, const char* bytes, uint16_t count) {
    uint16_t result;
    asm volatile("int $0x21"
                 : "=a"(result)
                 : "a"(static_cast<uint16_t>(0x4000)), "b"(handle), "c"(count), "d"(bytes)
                 : "cc", "memory");
    (void)result;
}

// INT 21h function 4400h: bit 7 of the device word marks a device.
uint16_t kind_of(uint16_t handle) {
    uint16_t info;
    uint16_t carry;
    asm volatile(
        "int $0x21\n\t"
        "sbbw %1, %1"
        : "=d"(info), "=r"(carry)
        : "a"(static_cast<uint16_t>(0x4400)), "b"(handle)
        : "cc");
    if (carry != 0) {
        return KIND_FILE;
    }
    return (info & 0x80) != 0 ? KIND_DEVICE : KIND_FILE;
}

void stream_flush(DosStream* stream) {
    if (stream->length > 0) {
        write_handle(stream->handle, stream->buffer, stream->length);
        stream->length = 0;
    }
}

void stream_put_raw(DosStream* stream, char character) {
    if (stream->length >= sizeof stream->buffer) {
        stream_flush(stream);
    }
    stream->buffer[stream->length] = character;
    ++stream->length;
}

// One call's hold on the streams, from its first character to its last
// write. Standard error is not buffered: what a call put there goes out at
// the call's end.
class StreamCall {
  public:
    StreamCall() : locked_(tick86::kernel::scheduler_running != 0) {
        if (locked_) {
            scheduler_lock();
        }
    }
    ~StreamCall() {
        stream_flush(&error_stream);
        if (locked_) {
            (void)scheduler_unlock();
        }
    }
    StreamCall(const StreamCall&) = delete;
    StreamCall& operator=(const StreamCall&) = delete;

  private:
    bool locked_;
};

// Only inside a StreamCall.
void stream_put(void* context, char character) {
    DosStream* stream = static_cast<DosStream*>(context);
    if (stream->kind == KIND_UNKNOWN) {
        stream->kind = kind_of(stream->handle);
    }
    // The screen needs a carriage return to go back to the first column.
    if (character == '\n' && stream->kind == KIND_DEVICE) {
        stream_put_raw(stream, '\r');
    }
    stream_put_raw(stream, character);
}

void stream_put_text(DosStream* stream, const char* text) {
    for (; *text != '\0'; ++text) {
        stream_put(stream, *text);
    }
}

int stream_format(DosStream* stream, const char* format, va_list arguments) {
    const StreamCall call;
    return static_cast<int>(format_text(FormatSink{stream_put, stream}, format, arguments));
}

}  // namespace

extern "C" {

FILE* const stdout = &output_stream;
FILE* const stderr = &error_stream;

int vprintf(const char* format, va_list arguments) {
    return stream_format(&output_stream, format, arguments);
}

int printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = stream_format(&output_stream, format, arguments);
    va_end(arguments);
    return length;
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = stream_format(stream, format, arguments);
    va_end(arguments);
    return length;
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    return static_cast<int>(format_into_buffer(buffer, size, format, arguments));
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

int fflush(FILE* stream) {
    const StreamCall call;
    // Standard error goes out at the call's end in any case.
    stream_flush(stream == nullptr ? &output_stream : stream);
    return 0;
}

int fputs(const char* text, FILE* stream) {
    const StreamCall call;
    stream_put_text(stream, text);
    return 0;
}

int puts(const char* text) {
    // The line feed within the same hold as the text.
    const StreamCall call;
    stream_put_text(&output_stream, text);
    stream_put(&output_stream, '\n');
    return 0;
}

}  // extern "C"
