// FRAMETST.COM: a new task's first resumption on the real processor. The
// task function is entry_probe (entry_probe.S), which records every register
// it finds; the creation frame must have handed over the parameter in EAX
// (DX holding its segment), the marker values in the other registers,
// ES = 0xEEEE, DS = SS = the stack's segment, SP = T - 8, interrupts
// enabled and the direction flag clear.
#include <stdio.h>

#include "kernel/scheduler.h"
#include "probe.h"

// Filled by entry_probe; the layout is the one the assembly writes.
struct EntryRegisters {
    uint32_t eax, ecx, edx, ebx, ebp, esi, edi, esp;
    uint16_t flags, es, ds, ss;
};

extern "C" {
EntryRegisters entry_registers;
void entry_probe(void* parameter);
[[noreturn]] void entry_probe_continue();
}

namespace {

constexpr uint16_t DEPTH = 200;
uint16_t parameter_object = 0;
uint16_t entered = 0;

}  // namespace

extern "C" void entry_probe_continue() {
    entered = 1;
    scheduler_stop();
}

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    TaskHandle task = nullptr;
    (void)task_create(entry_probe, "Probe", DEPTH, &parameter_object, 5, &task, nullptr, nullptr);
    const uint32_t t = reinterpret_cast<uint32_t>(task->stack_base) + 2 * DEPTH - 2;
    const uint32_t parameter = reinterpret_cast<uint32_t>(&parameter_object);
    const uint16_t segment = pc_program_segment();
    scheduler_start();

    const EntryRegisters& r = entry_registers;
    printf("eax=%08lx ecx=%08lx edx=%08lx ebx=%08lx\n", static_cast<unsigned long>(r.eax),
           static_cast<unsigned long>(r.ecx), static_cast<unsigned long>(r.edx),
           static_cast<unsigned long>(r.ebx));
    printf("ebp=%08lx esi=%08lx edi=%08lx esp=%08lx\n", static_cast<unsigned long>(r.ebp),
           static_cast<unsigned long>(r.esi), static_cast<unsigned long>(r.edi),
           static_cast<unsigned long>(r.esp));
    printf("flags=%04x es=%04x ds=%04x ss=%04x T=%04lx\n", r.flags, r.es, r.ds, r.ss,
           static_cast<unsigned long>(t));
    check(entered == 1, "task_entered", "");
    check(r.eax == parameter, "parameter_in_eax", "%08lx", static_cast<unsigned long>(r.eax));
    check((r.edx & 0xFFFF) == segment, "parameter_segment_in_dx", "%04lx",
          static_cast<unsigned long>(r.edx & 0xFFFF));
    check(r.ecx == 0xCCCC, "cx_marker", "");
    check(r.ebx == 0xBBBB && r.ebp == 0xBBBB, "bx_bp_markers", "");
    check(r.esi == 0x0123 && r.edi == 0xDDDD, "si_di_markers", "");
    check(r.es == 0xEEEE, "es_marker", "");
    check(r.ds == segment && r.ss == segment, "ds_ss_stack_segment", "");
    check(r.esp == t - 8, "sp_below_markers", "");
    check((r.flags & 0x0200) != 0, "interrupts_enabled", "");
    check((r.flags & 0x0400) == 0 && (r.flags & 0x0100) == 0, "direction_and_trap_clear", "");
    return 1;
}
