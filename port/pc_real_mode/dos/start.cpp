// What the run-time start-up does before main: the DOS version check,
// constructors, the heap, the break handlers and the command line. dos/start.S calls dos_prepare,
// then main(dos_argc, dos_argv, dos_envp), then exit with main's result.
#include <stdint.h>
#include <string.h>

#include "../pc_port.h"
#include "dos_runtime.h"
#include "port/platform_heap.h"

using namespace tick86::kernel;

extern "C" {
int dos_argc = 0;
char** dos_argv = nullptr;
char** dos_envp = nullptr;
FarPointer dos_previous_break_vector = {0, 0};
void port_break_isr();
void port_critical_error_isr();
// From the linker script.
extern uint8_t __bss_end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

BlockHeap dos_heap;
uint8_t* dos_main_stack_low = nullptr;
uint8_t* dos_main_stack_high = nullptr;

namespace {

constexpr int MAX_ARGUMENTS = 16;
// The command tail in the program segment prefix: a length byte at 0x80,
// then the text, ended by a carriage return.
constexpr uint16_t COMMAND_TAIL = 0x80;
// The segment of the program's environment, at 0x2C of the prefix.
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x2C;

char command_text[128];
char program_name[80];
char* argument_vector[MAX_ARGUMENTS + 1];
char* environment_vector[1] = {nullptr};

uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile(
        "pushw %%es\n\t"
        "movw %1, %%es\n\t"
        "movb %%es:(%%bx), %0\n\t"
        "popw %%es"
        : "=a"(value)
        : "r"(segment), "b"(offset));
    return value;
}

// A byte of the program segment prefix, at a fixed small offset (read
// through an instruction: to the compiler such an address is no object).
uint8_t prefix_byte(uint16_t offset) { return far_byte(pc_program_segment(), offset); }

uint16_t current_stack_pointer() {
    uint16_t sp;
    asm volatile("movw %%sp, %0" : "=r"(sp));
    return sp;
}

// The program's path follows the environment strings (DOS 3 and later):
// the strings, an empty one, a count word, then the path.
void read_program_name() {
    const uint16_t segment = static_cast<uint16_t>(prefix_byte(ENVIRONMENT_SEGMENT) |
                                                   (prefix_byte(ENVIRONMENT_SEGMENT + 1) << 8));
    uint16_t offset = 0;
    if (segment == 0) {
        return;
    }
    while (offset < 0x7FF0 &&
           (far_byte(segment, offset) != 0 || far_byte(segment, offset + 1) != 0)) {
        ++offset;
    }
    offset = static_cast<uint16_t>(offset + 2);
    if (far_byte(segment, offset) == 0 && far_byte(segment, offset + 1) == 0) {
        return;
    }
    offset = static_cast<uint16_t>(offset + 2);
    uint16_t length = 0;
    while (length + 1U < sizeof program_name) {
        const uint8_t character = far_byte(segment, static_cast<uint16_t>(offset + length));
        if (character == 0) {
            break;
        }
        program_name[length] = static_cast<char>(character);
        ++length;
    }
    program_name[length] = '\0';
}

void split_command_line() {
    uint16_t length = prefix_byte(COMMAND_TAIL);
    if (length > sizeof command_text - 1) {
        length = sizeof command_text - 1;
    }
    for (uint16_t i = 0; i < length; ++i) {
        command_text[i] =
            static_cast<char>(prefix_byte(static_cast<uint16_t>(COMMAND_TAIL + 1 + i)));
    }
    command_text[length] = '\0';
    argument_vector[0] = program_name;
    int count = 1;
    char* p = command_text;
    while (count < MAX_ARGUMENTS) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0' || *p == '\r') {
            break;
        }
        argument_vector[count] = p;
        ++count;
        while (*p != '\0' && *p != '\r' && *p != ' ' && *p != '\t') {
            ++p;
        }
        if (*p == '\0' || *p == '\r') {
            *p = '\0';
            break;
        }
        *p = '\0';
        ++p;
    }
    argument_vector[count] = nullptr;
    dos_argc = count;
    dos_argv = argument_vector;
    dos_envp = environment_vector;
}

// INT 21h function 30h: major version in AL, minor in AH (AL = 0 on 1.x).
uint16_t dos_version() {
    uint16_t answer;
    asm volatile("int $0x21"
                 : "=a"(answer)
                 : "a"(static_cast<uint16_t>(0x3000))
                 : "bx", "cx", "cc");
    return static_cast<uint16_t>((answer & 0xFF) << 8 | answer >> 8);
}

// Before DOS 3.0 a critical error cannot be answered with "fail": DOS would
// end the program from inside a call with the kernel's handlers installed.
// The message goes through function 09h, which every version has, and the
// program ends through function 4Ch, or INT 20h on DOS 1.
[[noreturn]] void refuse_old_dos(uint16_t version) {
    static const char message[] = "This program needs DOS 3.0 or later.\r\n$";
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x0900)), "d"(message) : "memory");
    if (version >= 0x0200) {
        asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | DOS_TOO_OLD_STATUS)));
    }
    asm volatile("int $0x20");
    __builtin_unreachable();
}

}  // namespace

// Called by dos/start.S only.
extern "C" void dos_prepare();

extern "C" void dos_prepare() {
    pc_dos_version = dos_version();
    if (pc_dos_version < PC_DOS_FIRST_SUPPORTED) {
        refuse_old_dos(pc_dos_version);
    }
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end;
         ++constructor) {
        (*constructor)();
    }
    // The heap runs from the end of .bss to the bottom of main's stack; the
    // stack is painted so that its deepest use can be read back.
    const uint16_t stack_top = current_stack_pointer();
    uint8_t* heap_start = __bss_end;
    uint8_t* heap_end = reinterpret_cast<uint8_t*>(
        stack_top > DOS_MAIN_STACK_BYTES ? stack_top - DOS_MAIN_STACK_BYTES : 0);
    block_heap_init(&dos_heap, heap_start,
                    heap_end > heap_start ? static_cast<uint32_t>(heap_end - heap_start) : 0);
    dos_main_stack_low = heap_end;
    dos_main_stack_high = reinterpret_cast<uint8_t*>(stack_top);
    if (heap_end > heap_start) {
        // Up to a little below this function's own frame.
        memset(heap_end, STACK_PAINT_BYTE,
               static_cast<size_t>(stack_top - 64 - pc_offset_of(heap_end)));
    }
    dos_previous_break_vector = pc_get_vector(0x23);
    pc_set_vector(0x23, FarPointer{pc_offset_of(reinterpret_cast<void*>(port_break_isr)),
                                   pc_program_segment()});
    pc_set_vector(0x24, FarPointer{pc_offset_of(reinterpret_cast<void*>(port_critical_error_isr)),
                                   pc_program_segment()});
    read_program_name();
    split_command_line();
}

uint16_t dos_main_stack_used() {
    const uint8_t* p = dos_main_stack_low;
    while (p < dos_main_stack_high && *p == STACK_PAINT_BYTE) {
        ++p;
    }
    return static_cast<uint16_t>(dos_main_stack_high - p);
}

void* tick86::platform_heap_alloc(uint16_t size) { return block_heap_alloc(&dos_heap, size); }

void tick86::platform_heap_free(void* block) { block_heap_free(&dos_heap, block); }
