// The floor under every task switch: a register switch between two plain
// stacks, with no kernel, no selection and no interrupt state around it.
// One round trip is two switches, as in the kernel's yield round trip.
// Measured twice: with the port's own hosted_switch_context, and with the
// benchmark's pop + jump variant, the fastest form for this ping-pong.
#include <stdint.h>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/hosted_linux/hosted_internal.h"

extern "C" void bench_floor_switch(void** save_sp, void* load_sp);

namespace {

using SwitchFunction = void (*)(void**, void*);

alignas(16) uint8_t partner_stack[16384];
void* measurer_sp = nullptr;
void* partner_sp = nullptr;

template <SwitchFunction switch_context>
[[noreturn]] void partner_body() {
    for (;;) {
        switch_context(&partner_sp, measurer_sp);
    }
}

// The frame a switch pops on its first switch here: six callee-saved
// registers, then the address it goes to, above which the stack is as right
// after a call (a return slot that is never used). The port's switch also
// pops a 16-byte slot below the registers: the floating-point control
// state and errno.
void lay_down_partner_frame(void (*body)(), bool with_control_state) {
    auto* slot = reinterpret_cast<uint64_t*>(partner_stack + sizeof partner_stack);
    *--slot = 0;
    *--slot = reinterpret_cast<uint64_t>(body);
    for (int i = 0; i < 6; ++i) {
        *--slot = 0;
    }
    if (with_control_state) {
        *--slot = 0;                                // errno
        *--slot = uint64_t{0x037F} << 32 | 0x1F80;  // x87 control word, MXCSR
    }
    partner_sp = slot;
}

template <SwitchFunction switch_context>
Timing measure_round_trip() {
    lay_down_partner_frame(partner_body<switch_context>, switch_context == hosted_switch_context);
    return time_batches({31, 50000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            switch_context(&measurer_sp, partner_sp);
        }
    });
}

}  // namespace

void figure_bare_switch() {
    BenchResults* results = bench_results();
    print_figure("bare register switch round trip, port's switch (2 switches)",
                 measure_round_trip<hosted_switch_context>(), nullptr,
                 &results->bare_switch_round_trip);
    print_figure("bare register switch round trip, pop + jump ending (2 switches)",
                 measure_round_trip<bench_floor_switch>(), nullptr,
                 &results->floor_switch_round_trip);
}
