// On DOS the trace is kept in the file TRACE.BIN of the current directory,
// written when the scheduler has ended and the PC is given back, so DOS is
// free to be called. Nothing is reported if the file cannot be written: the
// program's own result is what counts.
#include "kernel/trace.h"

#if TICK86_TRACE

#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr char TRACE_FILE_NAME[] = "TRACE.BIN";

// INT 21h function 3Ch: create or truncate; gives the handle, or 0xFFFF.
uint16_t dos_create(const char* name) {
    uint16_t result;
    uint16_t carry;
    asm volatile(
        "int $0x21\n\t"
        "sbbw %1, %1"
        : "=a"(result), "=r"(carry)
        : "a"(static_cast<uint16_t>(0x3C00)), "c"(static_cast<uint16_t>(0)),
          "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)))
        : "cc", "memory");
    return carry != 0 ? 0xFFFF : result;
}

// INT 21h function 40h, for each piece of at most 32 KiB.
void dos_write(const void* bytes, uint32_t count, void* context) {
    const uint16_t handle = *static_cast<uint16_t*>(context);
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const uint16_t piece = count > 0x8000 ? 0x8000 : static_cast<uint16_t>(count);
        uint16_t ignored;
        asm volatile("int $0x21"
                     : "=a"(ignored)
                     : "a"(static_cast<uint16_t>(0x4000)), "b"(handle), "c"(piece),
                       "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(at)))
                     : "cc", "memory");
        at += piece;
        count -= piece;
    }
}

// INT 21h function 3Eh.
void dos_close(uint16_t handle) {
    uint16_t ignored;
    asm volatile("int $0x21"
                 : "=a"(ignored)
                 : "a"(static_cast<uint16_t>(0x3E00)), "b"(handle)
                 : "cc", "memory");
}

}  // namespace

void tick86::port_trace_stopped() {
    uint16_t handle = dos_create(TRACE_FILE_NAME);
    if (handle == 0xFFFF) {
        return;
    }
    trace_write_dump(dos_write, &handle);
    dos_close(handle);
}

#endif
