// Not a test program: a task that computes with floating point, which the
// DOS build must refuse (it fails to link; see cmake/dos-toolchain.cmake).
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"

using namespace tick86::kernel;

namespace {

volatile float scale = 1.5F;
volatile int result = 0;

void float_body(void* parameter) {
    (void)parameter;
    for (;;) {
        result = static_cast<int>(scale * static_cast<float>(tick_count));
        task_delay(10);
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(float_body, "Float", 256, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    return 1;
}
