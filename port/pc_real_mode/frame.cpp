// The creation frame: a new task's stack made to look as if the task had
// been interrupted just before the first instruction of its function.
//
// The 16-bit words sit where a handler's save sequence would have put them
// (see pc_port.h), so the first resumption is an ordinary restore: the
// upper halves, the local word, two discarded words, ES, DS, the pop-all
// block and the return from interrupt into the task function with FLAGS
// 0x0202. The program's code passes the first argument in EAX, so the
// parameter reaches the task function as EAX = its 32-bit value (AX, the
// offset word, and the upper half of EAX); DX holds its segment word as well.
#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

extern "C" [[noreturn]] void pc_task_returned();

// Where a task function that returns goes in the checked build: its return
// takes the two marker words above its first stack pointer as the address
// (see port_init_task_frame). Entered by that return, never called: it
// reports the return, then ends the task, which has nowhere to go.
extern "C" [[noreturn]] void pc_task_returned() {
    kernel_fault(FaultReason::task_returned, current_task, "task entry");
    for (;;) {
        task_delete(nullptr);
    }
}

namespace {

struct FrameWriter {
    uint8_t* position;

    // Writes one word at the current position, then moves one word down.
    void push(uint16_t word) {
        position[0] = static_cast<uint8_t>(word);
        position[1] = static_cast<uint8_t>(word >> 8);
        position -= 2;
    }
};

}  // namespace

void* tick86::port_init_task_frame(void* top, TaskFunction task_function, void* parameter) {
    FrameWriter frame_writer{static_cast<uint8_t*>(top)};
    const uintptr_t parameter_value = reinterpret_cast<uintptr_t>(parameter);
    const uint16_t parameter_offset = pc_offset_of(parameter);
    const uint16_t function_offset =
        static_cast<uint16_t>(reinterpret_cast<uintptr_t>(task_function));

    static const uint16_t markers[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    for (uint16_t marker : markers) {
        frame_writer.push(marker);
    }
    if constexpr (KERNEL_CHECKED) {
        // A returning task function's 32-bit return reads the words of
        // 0x5555 and 0x4444 as its address: the checked build puts
        // pc_task_returned there, offset and zero.
        FrameWriter return_address{frame_writer.position + 4};
        return_address.push(0);
        return_address.push(pc_offset_of(reinterpret_cast<void*>(pc_task_returned)));
    }
    frame_writer.push(INITIAL_FLAGS);
    frame_writer.push(pc_program_segment());
    frame_writer.push(function_offset);
    // Where the AX word goes: the stack pointer the pop-all block records.
    const uint16_t ax_slot = pc_offset_of(frame_writer.position);
    frame_writer.push(parameter_offset);
    frame_writer.push(0xCCCC);
    frame_writer.push(pc_segment_of(parameter));
    frame_writer.push(0xBBBB);
    frame_writer.push(ax_slot);
    frame_writer.push(0xBBBB);
    frame_writer.push(0x0123);
    frame_writer.push(0xDDDD);
    frame_writer.push(pc_segment_of(top));
    frame_writer.push(0xEEEE);
    frame_writer.push(parameter_offset);
    frame_writer.push(parameter_offset);
    // The local word is stepped over, never written: it keeps its fill.
    frame_writer.position -= 2;
    // The upper halves, EAX's first. Only EAX's carries anything: the upper
    // half of the parameter (zero for any pointer into the program).
    frame_writer.push(static_cast<uint16_t>(parameter_value >> 16));
    for (int half = 0; half < 6; ++half) {
        frame_writer.push(0);
    }
    return frame_writer.position + 2;
}
