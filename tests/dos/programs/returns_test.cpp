// RETURNS.COM, on the checked kernel: a task function that returns. Its
// return must land in the kernel's trap instead of the frame's marker
// words, be reported by name, and the PC given back before the program ends
// with FAULT_EXIT_STATUS. PCBACK.COM checks the PC afterwards, from what
// this program leaves in the user vectors 0x65 to 0x67.
#include "kernel/scheduler.h"
#include "overflow_checks.h"

namespace {

void returning_body(void* parameter) { (void)parameter; }

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    overflow_prepare_pc();
    (void)task_create(returning_body, "Returns", 256, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    return 0;
}
