// The PC layer on the real machine: single instructions and DOS calls.
#include "../pc_hardware.h"

uint16_t pc_program_segment() {
    uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

extern "C" const uint16_t pc_irq_entries[16];

FarPointer pc_irq_entry_address(uint16_t irq) {
    return FarPointer{pc_irq_entries[irq & 15], pc_program_segment()};
}

namespace {

bool vector_table_directly = false;

// A word of the vector table, in segment 0.
uint16_t table_word(uint16_t offset) {
    uint16_t value;
    asm volatile(
        "pushw %%es\n\t"
        "xorw %0, %0\n\t"
        "movw %0, %%es\n\t"
        "movw %%es:(%%bx), %0\n\t"
        "popw %%es"
        : "=&r"(value)
        : "b"(offset)
        : "memory");
    return value;
}

// A DOS call that answers with a far pointer in ES:BX; the program's code
// needs its own ES back.
FarPointer dos_answer_in_es_bx(uint16_t ax) {
    uint16_t offset;
    uint16_t segment;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %%dx\n\t"
        "popw %%es"
        : "=b"(offset), "=d"(segment)
        : "a"(ax)
        : "cc", "memory");
    return FarPointer{offset, segment};
}

}  // namespace

void pc_use_vector_table_directly() { vector_table_directly = true; }

uint8_t pc_read_interrupt_controller(uint16_t command_port, uint8_t read_command) {
    uint8_t value;
    // Operation command words select what the next read of the port gives.
    asm volatile(
        "outb %%al, %%dx\n\t"
        "inb %%dx, %%al\n\t"
        "movb %%al, %%ah\n\t"
        "movb $0x0A, %%al\n\t"
        "outb %%al, %%dx\n\t"
        "movb %%ah, %%al"
        : "=a"(value)
        : "0"(read_command), "d"(command_port));
    return value;
}

TimerReading pc_read_timer() {
    uint8_t status;
    uint8_t low;
    uint8_t high;
    // 0xC2: read back counter 0, latching both count and status; the
    // status byte comes first, then the count, low byte first.
    asm volatile(
        "movb $0xC2, %%al\n\t"
        "outb %%al, $0x43\n\t"
        "inb $0x40, %%al\n\t"
        "movb %%al, %0\n\t"
        "inb $0x40, %%al\n\t"
        "movb %%al, %1\n\t"
        "inb $0x40, %%al\n\t"
        "movb %%al, %2"
        : "=q"(status), "=q"(low), "=q"(high)
        :
        : "eax");
    return TimerReading{status, static_cast<uint16_t>(low | (high << 8))};
}

FarPointer pc_get_vector(uint8_t vector) {
    if (vector_table_directly) {
        const uint16_t slot = static_cast<uint16_t>(vector * 4);
        return FarPointer{table_word(slot), table_word(static_cast<uint16_t>(slot + 2))};
    }
    return dos_answer_in_es_bx(static_cast<uint16_t>(0x3500 | vector));
}

void pc_set_vector(uint8_t vector, FarPointer handler) {
    if (vector_table_directly) {
        // Both words with interrupts disabled: no interrupt may find half a
        // vector.
        asm volatile(
            "pushfw\n\t"
            "cli\n\t"
            "pushw %%es\n\t"
            "pushw $0\n\t"
            "popw %%es\n\t"
            "movw %0, %%es:(%%bx)\n\t"
            "movw %1, %%es:2(%%bx)\n\t"
            "popw %%es\n\t"
            "popfw"
            :
            : "r"(handler.offset), "r"(handler.segment), "b"(static_cast<uint16_t>(vector * 4))
            : "memory");
        return;
    }
    asm volatile(
        "pushw %%ds\n\t"
        "movw %1, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        : "a"(static_cast<uint16_t>(0x2500 | vector)), "r"(handler.segment), "d"(handler.offset)
        : "cc", "memory");
}

void pc_raise_chained_clock() {
    // The old handler is 16-bit code: it keeps the 16-bit registers, and the
    // list of clobbers covers the rare one that does not keep the upper
    // halves.
    asm volatile("int $0x81" : : : "cc", "memory", "eax", "ecx", "edx", "ebx", "esi", "edi");
}

// The yield's handler keeps the upper halves of EBX, EBP, ESI and EDI only,
// as a call does (dos/handlers.S).
void pc_raise_yield() { asm volatile("int $0x80" : : : "memory", "eax", "ecx", "edx"); }

uint16_t pc_flags() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    return flags;
}

void pc_disable_interrupts() { asm volatile("cli" : : : "memory"); }

void pc_enable_interrupts() { asm volatile("sti" : : : "memory"); }

FarPointer pc_dos_busy_flag_address() { return dos_answer_in_es_bx(0x3400); }

uint8_t pc_far_byte(FarPointer address) {
    uint8_t value;
    asm volatile(
        "pushw %%es\n\t"
        "movw %1, %%es\n\t"
        "movb %%es:(%%bx), %0\n\t"
        "popw %%es"
        : "=a"(value)
        : "r"(address.segment), "b"(address.offset)
        : "memory");
    return value;
}

void pc_raise_dos_idle() {
    // A resident program's hook is 16-bit code that may call DOS: the
    // clobbers cover one that does not keep the upper halves.
    asm volatile("int $0x28" : : : "cc", "memory", "eax", "ecx", "edx", "ebx", "esi", "edi");
}

bool pc_release_time_slice() {
    uint16_t answer;
    asm volatile("sti\n\tint $0x2f\n\tcli"
                 : "=a"(answer)
                 : "a"(static_cast<uint16_t>(0x1680))
                 : "cc", "memory", "ecx", "edx", "ebx", "esi", "edi");
    return (answer & 0xFF) == 0;
}

void pc_take_waiting_interrupt() {
    // STI takes effect after the next instruction: the one point where an
    // interrupt is let in lies between the NOP and the CLI.
    asm volatile("sti\n\tnop\n\tcli" : : : "memory");
}

void pc_absorb_timer_request() {
    // The timer's line has the highest priority: with its request waiting,
    // it is the one let in between the NOP and the CLI. The entry keeps
    // every register but FLAGS, which IRET gives back.
    asm volatile(
        "pushw %%es\n\t"
        "pushw $0\n\t"
        "popw %%es\n\t"
        "pushl %%es:0x20\n\t"
        "movw $1f, %%es:0x20\n\t"
        "movw %%cs, %%es:0x22\n\t"
        "sti\n\t"
        "nop\n\t"
        "cli\n\t"
        "popl %%es:0x20\n\t"
        "popw %%es\n\t"
        "jmp 2f\n"
        "1:\n\t"
        "pushw %%ax\n\t"
        "movb $0x60, %%al\n\t"
        "outb %%al, $0x20\n\t"
        "popw %%ax\n\t"
        "iretw\n"
        "2:"
        :
        :
        : "memory");
}

void pc_wait_for_interrupt() {
    // STI takes effect after the next instruction, so no interrupt can slip
    // in between and leave HLT waiting for the one after.
    asm volatile("sti\n\thlt\n\tcli" : : : "memory");
}

void pc_call_interrupt_handler(FarPointer handler, PcRegisters& registers) {
    // The target is addressed through ESI rather than as a memory operand,
    // which might be ESP-relative and thus moved by the PUSHF. Every
    // general register but EBP is an output, so a handler that changes an
    // upper half (few 16-bit handlers do) changes nothing the compiled code
    // keeps; EBP's upper half no 16-bit handler touches.
    const FarPointer target = handler;
    const FarPointer* address = &target;
    uint16_t flags;
    asm volatile(
        "pushfw\n\t"
        "lcallw *(%%esi)\n\t"
        "pushfw\n\t"
        "popw %%di"
        : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
          "+S"(address), "=D"(flags)
        :
        : "cc", "memory");
    registers.flags = flags;
}
