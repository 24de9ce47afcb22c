// Stack overflow caught at the first write past a task's stack.
//
// Every task stack is a heap block of a page or more, mapped with a page
// that allows no access right below it (heap.cpp). A task that runs past
// the end of its stack, by deep calls or by a frame larger than a page
// (the code is built with -fstack-clash-protection, so such a frame probes
// each page on its way down), faults on that page before it has touched
// any memory but its own stack. The handler runs on a stack of its own,
// since the task's is used up, with every signal blocked, so no tick can
// switch tasks under it; it reports the overflow as a kernel fault naming
// the task. Any other fault is not the kernel's: the handler found before
// is put back and the faulting instruction runs again into it.
//
// The handler and the alternate stack are the kernel's only while the
// scheduler runs: installed at each start, and at the end the disposition
// and the alternate stack found at the start are put back, so the program
// goes on with its own (or a sanitizer's) after scheduler_start returns.
#include <signal.h>
#include <string.h>

#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_internal.h"

using namespace tick86::kernel;

namespace tick86::hosted {

namespace {

// Enough for the report and a sanitizer's own work on the way.
constexpr size_t SIGNAL_STACK_BYTES = 64 * 1024;
alignas(16) uint8_t signal_stack[SIGNAL_STACK_BYTES];
struct sigaction previous_action;
stack_t previous_alternate;
bool installed = false;
bool alternate_installed = false;

// A fatal fault found on a task's own stack (at a switch) is reported from
// the signal stack too: the guard zone leaves too little for the report.
KernelFault pending_fault;

[[noreturn]] void finish_pending_fault() { kernel_fault_finish(&pending_fault); }

void on_fault(int signal_number, siginfo_t* info, void* context) {
    (void)context;
    const uint8_t* stack = hosted_heap_guarded_block_below(info->si_addr);
    const TaskHandle task = current_task;
    if (stack != nullptr && task != nullptr && task->stack_base == stack) {
        kernel_fault_fatal(FaultReason::stack_overflow, task, "stack guard page");
    }
    sigaction(signal_number, &previous_action, nullptr);
    installed = false;
}

}  // namespace

void stack_guard_install() {
    if (installed) {
        return;
    }
    if (!alternate_installed) {
        stack_t alternate;
        memset(&alternate, 0, sizeof alternate);
        alternate.ss_sp = signal_stack;
        alternate.ss_size = sizeof signal_stack;
        sigaltstack(&alternate, &previous_alternate);
        alternate_installed = true;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
    installed = true;
}

void stack_guard_remove() {
    if (installed) {
        sigaction(SIGSEGV, &previous_action, nullptr);
        installed = false;
    }
    if (alternate_installed) {
        // A stack found disabled is given back disabled (its flags say so).
        sigaltstack(&previous_alternate, nullptr);
        alternate_installed = false;
    }
}

}  // namespace tick86::hosted

void tick86::port_fault_leave_stack(const KernelFault* fault) {
    const auto* here = static_cast<const uint8_t*>(__builtin_frame_address(0));
    const uint8_t* stack_end = hosted::signal_stack + sizeof hosted::signal_stack;
    if (current_task == nullptr || (here >= hosted::signal_stack && here < stack_end)) {
        return;
    }
    hosted::pending_fault = *fault;
    // No call until the stack is left: a call through the dynamic linker's
    // lazy binding alone needs more room than the guard zone leaves.
    // Interrupts are disabled here, so a signal that comes meanwhile only
    // latches its request.
    asm volatile(
        "movq %0, %%rsp\n\t"
        "call *%1\n\t"
        "ud2"
        :
        : "r"(stack_end), "r"(hosted::finish_pending_fault)
        : "memory");
    __builtin_unreachable();
}
