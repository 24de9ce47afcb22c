// SERMEAS.COM: what the serial driver costs on the emulated PC (not a
// test; bench/pc-serial.sh runs it). Two measurements, named on the
// command line:
//
//   COUNT  Instructions, counted by the processor's trap flag: each one
//          raises INT 1, whose handler counts it. In a task, with IRQ 4
//          masked and COM1 in the UART's loopback mode (so the bytes the
//          handler finds are the ones written to it just before), for one
//          byte received (trigger level 1), a burst of 14 (trigger 14), a
//          refill of 16 bytes for the transmitter, the stop of an empty
//          transmitter and nothing pending: the line's handler alone
//          (serial_line_interrupt called with interrupts disabled), and the
//          whole interrupt (the port's IRQ 4 entry entered as the processor
//          would enter it from the task, up to its return). The calls' and
//          the trap flag's own instructions, counted around an empty
//          function and a bare return from interrupt, are taken off.
//   SHARE  The kernel's and the driver's share of the processor while
//          COM1 echoes at 115200 baud, as the slowdown of a spin loop in a
//          task below the echo task: rounds in 1000 ticks with the line
//          quiet, then in 2000 ticks while tests/dos/serial/serial_peer.py
//          (scenario "rate") streams bytes and reads the echo back. Also
//          the bytes echoed per second in that window.
#include <stdio.h>
#include <string.h>

#include "drivers/serial/serial.h"
#include "drivers/serial/serial_port.h"
#include "drivers/serial/uart.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "port/port.h"

extern "C" {
volatile uint32_t trap_count = 0;
void trap_entry();
}

// Plain 16-bit code, then back to what the compiler's own code is
// assembled as.
asm(R"(
    .code16
    .text
trap_entry:
    incl %cs:trap_count
    iret
    .code16gcc
)");

namespace {

constexpr uint8_t TRAP_VECTOR = 0x01;
constexpr uint16_t PIC1_DATA_PORT = 0x21;
constexpr uint8_t IRQ4_BIT = 0x10;
constexpr uint8_t END_OF_TRANSMISSION = 0x04;

SerialHandle com1 = nullptr;

__attribute__((noinline)) void trap_on() {
    asm volatile("pushfw\n\torw $0x0100, (%%esp)\n\tpopfw" ::: "memory");
}
__attribute__((noinline)) void trap_off() {
    asm volatile("pushfw\n\tandw $0xFEFF, (%%esp)\n\tpopfw" ::: "memory");
}

__attribute__((noinline)) uint16_t nothing(void*) { return 0; }

uint32_t instructions_of(uint16_t (*function)(void*), void* argument) {
    trap_count = 0;
    trap_on();
    (void)function(argument);
    trap_off();
    return trap_count;
}

// Waits until the UART has sent what it holds (in loopback: received it).
void settle() {
    for (uint32_t n = 0;
         n < 100000 && (pc_in_byte(0x3F8 + uart::LINE_STATUS) & uart::LSR_TRANSMITTER_EMPTY) == 0;
         ++n) {
    }
    // Then the last byte's way back in, a character time more.
    for (uint32_t n = 0; n < 20000; ++n) {
        asm volatile("");
    }
}

void loop_back(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        pc_out_byte(0x3F8 + uart::TRANSMIT_HOLDING, static_cast<uint8_t>('a' + i));
    }
    settle();
}

uint32_t handler_instructions(uint32_t baseline) {
    void* line = &serial_ports_on_line[4];
    return instructions_of(serial_line_interrupt, line) - baseline;
}

void drain_receive() {
    uint8_t scrap[64];
    while (serial_read(com1, scrap, sizeof scrap, 0) != 0) {
    }
}

// What the handler is to find, made ready on COM1 (in loopback) before
// each count.
void nothing_pending() {
    // The loopback's own changes of the modem inputs are served first.
    (void)serial_line_interrupt(&serial_ports_on_line[4]);
}

void one_byte() {
    pc_out_byte(0x3F8 + uart::FIFO_CONTROL,
                uart::FCR_ENABLE | uart::FCR_CLEAR_RECEIVE | uart::FCR_TRIGGER_1);
    loop_back(1);
}

void fourteen_bytes() {
    pc_out_byte(0x3F8 + uart::FIFO_CONTROL,
                uart::FCR_ENABLE | uart::FCR_CLEAR_RECEIVE | uart::FCR_TRIGGER_14);
    loop_back(14);
}

void clear_receive_fifo() {
    pc_out_byte(0x3F8 + uart::FIFO_CONTROL,
                uart::FCR_ENABLE | uart::FCR_CLEAR_RECEIVE | uart::FCR_TRIGGER_14);
}

void sixteen_to_send() {
    settle();
    clear_receive_fifo();
    uint8_t bytes[16];
    memset(bytes, 'x', sizeof bytes);
    (void)serial_write(com1, bytes, sizeof bytes, 0);
}

void nothing_to_send() {
    // One byte sent (not counted), then the transmitter empty with nothing
    // queued; what came back in the receive FIFO is thrown away.
    const uint8_t byte = 'y';
    (void)serial_write(com1, &byte, 1, 0);
    {
        const CriticalState saved = enter_critical();
        (void)serial_line_interrupt(&serial_ports_on_line[4]);
        exit_critical(saved);
    }
    settle();
    clear_receive_fifo();
}

// The port's entry of IRQ 4 run as the interrupt would run it, from this
// task's own code: a frame of FLAGS (with the trap flag, so counting goes
// on after its return), CS and IP, then a far jump with interrupts off.
extern "C" {
FarPointer entry_target = {0, 0};
void plain_return();
}
asm(R"(
    .code16
    .text
plain_return:
    iret
    .code16gcc
)");

__attribute__((noinline)) uint32_t through_the_entry(FarPointer target) {
    entry_target = target;
    trap_count = 0;
    asm volatile(
        "pushfw\n\t"
        "orw $0x0100, (%%esp)\n\t"
        "pushw %%cs\n\t"
        "pushw $1f\n\t"
        "cli\n\t"
        "pushfw\n\t"
        "orw $0x0100, (%%esp)\n\t"
        "popfw\n\t"
        "ljmpw *%%cs:entry_target\n"
        "1:\n\t"
        "pushfw\n\t"
        "andw $0xFEFF, (%%esp)\n\t"
        "popfw" ::
            : "memory", "cc");
    return trap_count;
}

struct Count {
    const char* name;
    void (*prepare)();
    uint32_t handler;
    uint32_t whole;
};

Count counts[] = {
    {"nothing pending", nothing_pending, 0, 0},
    {"1 byte received (trigger 1)", one_byte, 0, 0},
    {"14 bytes received (trigger 14)", fourteen_bytes, 0, 0},
    {"16 bytes sent (a refill)", sixteen_to_send, 0, 0},
    {"transmitter stopped", nothing_to_send, 0, 0},
};

void counter(void*) {
    const uint8_t mask = pc_in_byte(PIC1_DATA_PORT);
    pc_out_byte(PIC1_DATA_PORT, static_cast<uint8_t>(mask | IRQ4_BIT));
    pc_out_byte(0x3F8 + uart::MODEM_CONTROL, uart::MCR_LOOP | uart::MCR_DTR | uart::MCR_RTS);
    const uint32_t baseline = instructions_of(nothing, nullptr);
    const FarPointer plain = {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(plain_return)),
                              pc_program_segment()};
    const uint32_t entry_baseline = through_the_entry(plain);
    for (Count& count : counts) {
        // Each twice: the handler alone, then the whole interrupt.
        count.prepare();
        {
            const CriticalState saved = enter_critical();
            count.handler = handler_instructions(baseline);
            exit_critical(saved);
        }
        drain_receive();
        count.prepare();
        count.whole = through_the_entry(pc_irq_entry_address(4)) - entry_baseline;
        drain_receive();
    }
    pc_out_byte(0x3F8 + uart::MODEM_CONTROL, uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2);
    pc_out_byte(PIC1_DATA_PORT, mask);
    scheduler_stop();
}

int count_instructions() {
    SerialSettings settings = serial_com_settings(1);
    settings.baud = 115200;
    com1 = serial_open(&settings, nullptr);
    if (com1 == nullptr ||
        task_create(counter, "Counter", 512, nullptr, 5, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    const FarPointer old_trap = pc_get_vector(TRAP_VECTOR);
    pc_set_vector(TRAP_VECTOR,
                  FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(trap_entry)),
                             pc_program_segment()});
    scheduler_start();
    pc_set_vector(TRAP_VECTOR, old_trap);
    (void)serial_close(com1);
    printf("instructions: handler alone / the whole interrupt (port's entry and return too)\n");
    for (const Count& count : counts) {
        printf("%-32s %5lu %5lu\n", count.name, static_cast<unsigned long>(count.handler),
               static_cast<unsigned long>(count.whole));
    }
    printf("a byte more in a burst:          %5lu %5lu\n",
           static_cast<unsigned long>((counts[2].handler - counts[1].handler) / 13),
           static_cast<unsigned long>((counts[2].whole - counts[1].whole) / 13));
    return 0;
}

volatile uint32_t spins = 0;
uint32_t echoed = 0;
uint32_t quiet_rounds = 0;
uint32_t busy_rounds = 0;
uint32_t window_bytes = 0;

void spinner(void*) {
    for (;;) {
        spins = spins + 1;
    }
}

void echo(void*) {
    uint8_t chunk[64];
    for (;;) {
        uint16_t got = serial_read(com1, chunk, 1, WAIT_FOREVER);
        got = static_cast<uint16_t>(got + serial_read(com1, chunk + got, sizeof chunk - got, 0));
        uint16_t keep = 0;
        while (keep < got && chunk[keep] != END_OF_TRANSMISSION) {
            ++keep;
        }
        echoed += serial_write(com1, chunk, keep, WAIT_FOREVER);
        if (keep < got) {
            (void)serial_drain(com1, 2000);
            scheduler_stop();
        }
    }
}

void conductor(void*) {
    task_delay(100);
    uint32_t start = spins;
    task_delay(1000);
    quiet_rounds = spins - start;
    const uint8_t go = 'G';
    (void)serial_write(com1, &go, 1, 100);
    // The stream is under way after a moment.
    task_delay(300);
    start = spins;
    const uint32_t echoed_before = echoed;
    task_delay(2000);
    busy_rounds = spins - start;
    window_bytes = echoed - echoed_before;
    task_delete(nullptr);
}

int measure_share() {
    SerialSettings settings = serial_com_settings(1);
    settings.baud = 115200;
    com1 = serial_open(&settings, nullptr);
    if (com1 == nullptr ||
        task_create(echo, "Echo", 512, nullptr, 5, nullptr, nullptr, nullptr) != 1 ||
        task_create(conductor, "Conductor", 512, nullptr, 6, nullptr, nullptr, nullptr) != 1 ||
        task_create(spinner, "Spinner", 256, nullptr, 1, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    scheduler_start();
    const SerialErrors errors = serial_errors(com1);
    (void)serial_close(com1);
    printf("rounds_per_1000_ticks_quiet=%lu\n", static_cast<unsigned long>(quiet_rounds));
    printf("rounds_per_1000_ticks_echoing=%lu\n", static_cast<unsigned long>(busy_rounds / 2));
    const uint32_t kept_permille = quiet_rounds == 0 ? 0 : (busy_rounds / 2) * 1000 / quiet_rounds;
    const uint32_t taken = kept_permille >= 1000 ? 0 : 1000 - kept_permille;
    printf("share_taken_by_echoing_percent=%lu.%lu\n", static_cast<unsigned long>(taken / 10),
           static_cast<unsigned long>(taken % 10));
    printf("bytes_echoed_per_second=%lu\n", static_cast<unsigned long>(window_bytes / 2));
    printf("echoed %lu bytes, overruns %lu, framing %lu\n", static_cast<unsigned long>(echoed),
           static_cast<unsigned long>(errors.queue_overruns + errors.uart_overruns),
           static_cast<unsigned long>(errors.framing));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "COUNT") == 0) {
        return count_instructions();
    }
    if (argc > 1 && strcmp(argv[1], "SHARE") == 0) {
        return measure_share();
    }
    printf("SERMEAS COUNT | SHARE\n");
    return 2;
}
