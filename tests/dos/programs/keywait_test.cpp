// KEYWAIT.COM: BIOS and DOS keyboard reads wait as blocked tasks.
//
// Keys come from xdotool (tests/dos/check-keyboard.sh, "x" and Return in
// turn, a few per second). A reader task makes each waiting call of the
// table below with the BIOS's buffer emptied first, so the call has to wait
// for the next keystroke; meanwhile a higher task counts 10-tick periods.
// Each call must come back with a key that was typed, and the counter must
// have gone on at its rate while it waited (inside the BIOS or DOS it would
// not run at all). Then pc_key_read, with and without a time limit, and
// calls that find a key already there (stored with INT 16h 05h) and must
// not wait. The echo of 0Ah must be in the output (check-keyboard.sh's
// OUT_PATTERN). IRQ 1 is attached chained (by the first pc_key_read) before the
// table runs, so every key the BIOS and DOS read came through it.
#include <stdio.h>
#include <string.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_record.h"
#include "kernel/task_report.h"
#include "pc_interrupts.h"
#include "pc_keyboard.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType COUNTER_PERIOD = 10;
constexpr uint16_t READER_STACK_WORDS = 768;
constexpr uint16_t KEY_X = 0x2D78;
constexpr uint16_t KEY_RETURN = 0x1C0D;

volatile uint16_t periods = 0;

struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t flags;
};

// An INT 16h or INT 21h call, DS:DX pointing into the program's segment.
Registers call_bios(Registers in) {
    Registers out = in;
    asm volatile(
        "int $0x16\n\t"
        "pushfw\n\t"
        "popw %%si"
        : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "=S"(out.flags)
        :
        : "cc", "memory", "edi");
    return out;
}

Registers call_dos(Registers in) {
    Registers out = in;
    asm volatile(
        "int $0x21\n\t"
        "pushfw\n\t"
        "popw %%si"
        : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "=S"(out.flags)
        :
        : "cc", "memory", "edi");
    return out;
}

// Takes every key waiting in the BIOS's buffer (INT 16h 11h, then 10h).
void empty_key_buffer() {
    for (;;) {
        const Registers status = call_bios(Registers{0x1100, 0, 0, 0, 0});
        if ((status.flags & 0x40) != 0) {
            return;
        }
        (void)call_bios(Registers{0x1000, 0, 0, 0, 0});
    }
}

// INT 16h 05h: stores a key in the BIOS's buffer as if it had been typed.
void store_key(uint16_t key) { (void)call_bios(Registers{0x0500, 0, key, 0, 0}); }

bool typed_character(uint8_t c) { return c == 'x' || c == '\r'; }

// A line DOS read: only typed x's, ended by the carriage return.
bool typed_line(const uint8_t* text, uint16_t length) {
    if (length == 0 || text[length - 1] != '\r') {
        return false;
    }
    for (uint16_t i = 0; i + 1 < length; ++i) {
        if (text[i] != 'x') {
            return false;
        }
    }
    return true;
}

uint8_t line_buffer[16];

enum class Read : uint8_t { bios_00, bios_10, dos_01, dos_07, dos_08, dos_0a, dos_3f };

struct Case {
    const char* name;
    Read read;
};

constexpr Case CASES[] = {
    {"int16_00", Read::bios_00}, {"int16_10", Read::bios_10}, {"int21_01", Read::dos_01},
    {"int21_07", Read::dos_07},  {"int21_08", Read::dos_08},  {"int21_0a", Read::dos_0a},
    {"int21_3f", Read::dos_3f},
};

// Makes the call; gives whether it came back with what was typed.
bool make_call(Read read) {
    switch (read) {
        case Read::bios_00: {
            const uint16_t key = call_bios(Registers{0x0000, 0, 0, 0, 0}).ax;
            return key == KEY_X || key == KEY_RETURN;
        }
        case Read::bios_10: {
            const uint16_t key = call_bios(Registers{0x1000, 0, 0, 0, 0}).ax;
            return key == KEY_X || key == KEY_RETURN;
        }
        case Read::dos_01:
            return typed_character(
                static_cast<uint8_t>(call_dos(Registers{0x0100, 0, 0, 0, 0}).ax));
        case Read::dos_07:
            return typed_character(
                static_cast<uint8_t>(call_dos(Registers{0x0700, 0, 0, 0, 0}).ax));
        case Read::dos_08:
            return typed_character(
                static_cast<uint8_t>(call_dos(Registers{0x0800, 0, 0, 0, 0}).ax));
        case Read::dos_0a:
            // Until a line of more than the carriage return comes: one that
            // waited between its keys.
            for (uint16_t tries = 0; tries < 4; ++tries) {
                // Room for 8 characters and the carriage return.
                memset(line_buffer, 0, sizeof line_buffer);
                line_buffer[0] = 9;
                // DOS echoes the line to standard output: between the
                // brackets.
                printf("echo_0a=<");
                fflush(stdout);
                (void)call_dos(Registers{0x0A00, 0, 0, pc_offset_of(line_buffer), 0});
                printf(">\n");
                if (!typed_line(line_buffer + 2, static_cast<uint16_t>(line_buffer[1] + 1))) {
                    return false;
                }
                if (line_buffer[1] > 0) {
                    return true;
                }
            }
            return false;
        case Read::dos_3f:
            for (uint16_t tries = 0; tries < 4; ++tries) {
                memset(line_buffer, 0, sizeof line_buffer);
                const Registers out = call_dos(
                    Registers{0x3F00, 0, sizeof line_buffer, pc_offset_of(line_buffer), 0});
                printf("\n");
                // Carry clear, the line and its line feed.
                if ((out.flags & 1) != 0 || out.ax < 2 || line_buffer[out.ax - 1] != '\n' ||
                    !typed_line(line_buffer, static_cast<uint16_t>(out.ax - 1))) {
                    return false;
                }
                if (out.ax > 2) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

uint16_t waited_in_all = 0;

// The counter's periods while the reader waited must be as many as the
// ticks that passed allow (one more or less for where the periods fall).
bool counter_kept_its_rate(TickType waited, uint16_t counted) {
    const uint16_t expected = waited / COUNTER_PERIOD;
    return counted + 1 >= expected && counted <= expected + 1;
}

void run_case(const Case& c) {
    empty_key_buffer();
    const TickType start = tick_count;
    const uint16_t periods_before = periods;
    const bool right_key = make_call(c.read);
    const auto waited = static_cast<TickType>(tick_count - start);
    const auto counted = static_cast<uint16_t>(periods - periods_before);
    waited_in_all = static_cast<uint16_t>(waited_in_all + waited);
    printf("%s_waited=%u counted=%u\n", c.name, waited, counted);
    char name[40];
    snprintf(name, sizeof name, "%s_gives_the_typed_key", c.name);
    check(right_key, name, "");
    snprintf(name, sizeof name, "%s_others_run_while_it_waits", c.name);
    check(counter_kept_its_rate(waited, counted), name, "%u periods in %u ticks", counted, waited);
}

// Calls that find a key already there go straight through: the key they
// give is the stored one and no tick passes.
void run_no_wait_cases() {
    empty_key_buffer();
    store_key(0x1E61);
    TickType start = tick_count;
    const uint16_t bios_key = call_bios(Registers{0x0000, 0, 0, 0, 0}).ax;
    check(bios_key == 0x1E61 && tick_count - start <= 1, "int16_00_with_a_key_does_not_wait",
          "key %04x after %u ticks", bios_key, static_cast<TickType>(tick_count - start));
    store_key(0x3062);
    start = tick_count;
    const uint8_t dos_character = static_cast<uint8_t>(call_dos(Registers{0x0800, 0, 0, 0, 0}).ax);
    check(dos_character == 'b' && tick_count - start <= 1, "int21_08_with_a_key_does_not_wait",
          "character %02x after %u ticks", dos_character,
          static_cast<TickType>(tick_count - start));
    store_key(0x2E63);
    start = tick_count;
    const uint16_t read_key = pc_key_read(0);
    check(read_key == 0x2E63 && tick_count - start <= 1, "pc_key_read_takes_a_waiting_key",
          "key %04x", read_key);
}

void run_key_read_cases() {
    empty_key_buffer();
    TickType start = tick_count;
    uint16_t periods_before = periods;
    const uint16_t key = pc_key_read(WAIT_FOREVER);
    TickType waited = static_cast<TickType>(tick_count - start);
    printf("pc_key_read_forever_waited=%u key=%04x\n", waited, key);
    check(key == KEY_X || key == KEY_RETURN, "pc_key_read_without_limit_gives_the_typed_key",
          "key %04x", key);
    check(counter_kept_its_rate(waited, static_cast<uint16_t>(periods - periods_before)),
          "pc_key_read_others_run_while_it_waits", "");

    empty_key_buffer();
    start = tick_count;
    const uint16_t nothing = pc_key_read(0);
    check(nothing == 0 && tick_count == start, "pc_key_read_0_does_not_wait", "key %04x", nothing);

    // Keys keep coming, so a limited read ends either way: with a typed key
    // within the limit, or with 0 when the limit is over.
    constexpr TickType LIMIT = 30;
    empty_key_buffer();
    start = tick_count;
    const uint16_t limited = pc_key_read(LIMIT);
    waited = static_cast<TickType>(tick_count - start);
    printf("pc_key_read_limited_waited=%u key=%04x\n", waited, limited);
    check((limited == 0 && waited >= LIMIT && waited <= LIMIT + 1) ||
              ((limited == KEY_X || limited == KEY_RETURN) && waited <= LIMIT),
          "pc_key_read_with_limit", "key %04x after %u ticks", limited, waited);
}

void counter_body(void* parameter) {
    (void)parameter;
    TickType wake = tick_count;
    for (;;) {
        task_delay_periodic(&wake, COUNTER_PERIOD);
        periods = static_cast<uint16_t>(periods + 1);
    }
}

void reader_body(void* parameter) {
    (void)parameter;
    run_key_read_cases();
    for (const Case& c : CASES) {
        run_case(c);
    }
    run_no_wait_cases();
    check(waited_in_all >= 100, "the_reads_waited", "%u ticks in all", waited_in_all);
    check(pc_interrupts_taken(1) > 0, "keys_came_through_the_chained_irq1", "");
    // A figure for docs/dos-keyboard.md: the reader's deepest stack.
    printf("reader_stack_words_used=%u\n",
           READER_STACK_WORDS - stack_unused_words(current_task->stack_base));
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const FarPointer bios_keyboard = pc_get_vector(0x16);
    const FarPointer dos = pc_get_vector(0x21);
    const FarPointer keyboard_interrupt = pc_get_vector(0x09);
    (void)task_create(counter_body, "Counter", 256, nullptr, 8, nullptr, nullptr, nullptr);
    (void)task_create(reader_body, "Reader", READER_STACK_WORDS, nullptr, 5, nullptr, nullptr,
                      nullptr);
    scheduler_start();
    check(pc_get_vector(0x16) == bios_keyboard && pc_get_vector(0x21) == dos &&
              pc_get_vector(0x09) == keyboard_interrupt,
          "vectors_16_21_09_given_back", "");
    return 1;
}
