// The floor under every task switch: the port's own register switch
// (hosted_switch_context) between two plain stacks, with no kernel, no
// selection and no interrupt state around it. One round trip is two
// switches, as in the kernel's yield round trip.
#include <stdint.h>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/hosted_linux/hosted_internal.h"

namespace {

alignas(16) uint8_t partner_stack[16384];
void* measurer_sp = nullptr;
void* partner_sp = nullptr;

[[noreturn]] void partner_body() {
    for (;;) {
        hosted_switch_context(&partner_sp, measurer_sp);
    }
}

// The frame hosted_switch_context pops on its first switch here: six
// callee-saved registers, then the address it jumps to, above which the
// stack is as right after a call (a return slot that is never used).
void lay_down_partner_frame() {
    auto* slot = reinterpret_cast<uint64_t*>(partner_stack + sizeof partner_stack);
    *--slot = 0;
    *--slot = reinterpret_cast<uint64_t>(&partner_body);
    for (int i = 0; i < 6; ++i) {
        *--slot = 0;
    }
    partner_sp = slot;
}

}  // namespace

void figure_bare_switch() {
    lay_down_partner_frame();
    const double round_trip = median_batch_mean_ns({31, 50000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            hosted_switch_context(&measurer_sp, partner_sp);
        }
    });
    bench_results()->bare_switch_round_trip = round_trip;
    print_figure("bare register switch round trip (2 switches)", round_trip);
}
