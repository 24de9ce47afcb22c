// The DOS test programs' view of the machine; see probe.h.
#include "probe.h"

#include <stdarg.h>
#include <stdio.h>

// Reads and writes memory by segment and offset, samples interrupt vectors, the BIOS tick count
// and the timer chip, and prints the findings. machine_state builds its snapshot on peek_byte, and
// print_machine_state turns such a snapshot into figures. Nothing is kept between calls, so two
// snapshots can be compared freely.
uint8_t peek_byte(uint16_t segment, uint16_t offset) {
    // FarPointer takes the offset first, so the arguments swap places.
    return pc_far_byte(FarPointer{offset, segment});
}

void poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    // ES is put back because the compiler doesn't know it changed; the offset sits in BX, one of
    // the few registers 16-bit addressing accepts as a base.
    asm volatile(
        "pushw %%es\n\t"
        "movw %1, %%es\n\t"
        "movb %0, %%es:(%%bx)\n\t"
        "popw %%es"
        :
        : "a"(value), "r"(segment), "b"(offset)
        : "memory");
}

MachineState machine_state() {
    MachineState state;
    state.timer_vector = pc_get_vector(0x08);
    state.yield_vector = pc_get_vector(0x80);
    state.chain_vector = pc_get_vector(0x81);
    // Read whole, with interrupts disabled: a tick between two of its bytes
    // could make the count jump by 255.
    uint16_t flags;
    // The flags are saved before cli, so the popfw below restores the caller's interrupt state
    // instead of always enabling interrupts.
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    state.bios_ticks = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        // Lowest byte first: 34 12 00 00 gives 0x1234.
        state.bios_ticks |= static_cast<uint32_t>(peek_byte(0x40, static_cast<uint16_t>(0x6C + i)))
                            << (8 * i);
    }
    asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
    return state;
}

// Interrupts are enabled on return, whatever they were before.
uint16_t timer_counter_peak() {
    uint16_t peak = 0;
    for (uint16_t i = 0; i < 3000; ++i) {
        uint8_t low;
        uint8_t high;
        // Latch counter 0, then read the latched count low byte first.
        asm volatile(
            "cli\n\t"
            "movb $0x00, %%al\n\t"
            "outb %%al, $0x43\n\t"
            "inb $0x40, %%al\n\t"
            "movb %%al, %0\n\t"
            "inb $0x40, %%al\n\t"
            "movb %%al, %1\n\t"
            "sti"
            : "=q"(low), "=q"(high)
            :
            : "eax", "memory");
        // Low 0xA9 and high 0x04 give 0x04A9, which is 1193.
        const uint16_t count = static_cast<uint16_t>(low | (high << 8));
        if (count > peak) {
            peak = count;
        }
    }
    return peak;
}

bool check(bool passed, const char* name, const char* details_format, ...) {
    if (passed) {
        printf("PASS %s\n", name);
        return true;
    }
    printf("FAIL %s: ", name);
    va_list arguments;
    // The arguments are read only on failure, but callers evaluate them on every call.
    va_start(arguments, details_format);
    vprintf(details_format, arguments);
    va_end(arguments);
    printf("\n");
    return false;
}

void print_machine_state(const char* prefix, const MachineState& state) {
    printf("%s_vector_08=%04x:%04x\n", prefix, state.timer_vector.segment,
           state.timer_vector.offset);
    printf("%s_vector_80=%04x:%04x\n", prefix, state.yield_vector.segment,
           state.yield_vector.offset);
    printf("%s_vector_81=%04x:%04x\n", prefix, state.chain_vector.segment,
           state.chain_vector.offset);
    printf("%s_bios_ticks=%lu\n", prefix, static_cast<unsigned long>(state.bios_ticks));
}
