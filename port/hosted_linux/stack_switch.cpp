// Stack switches, annotated for AddressSanitizer when it is built in (each
// switch names the stack it goes to, so the checker tracks which stack is
// live), and task stacks registered with valgrind where they are made.
#include "port/hosted_linux/stack_switch.h"

#include <errno.h>
#include <pthread.h>
#include <stddef.h>

#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_internal.h"

#if TICK86_ANNOTATE_STACKS
#include <sanitizer/common_interface_defs.h>
#endif

using namespace tick86::kernel;

// errno belongs to the one thread all tasks share: each task keeps its own
// across the switch, whatever path (yield, tick, interrupt) led to it; the
// register switch saves it with the floating-point control state. Its
// address is that thread's and never changes, so it is looked up once here
// and again by port_start (for a scheduler started on another thread), and
// not through the C library at every switch.
extern "C" {
int* hosted_errno_slot = &errno;
}

namespace tick86::hosted {

namespace {

const void* starter_stack_bottom = nullptr;
size_t starter_stack_size = 0;

// Entered by the context that the switch resumes: takes up that context's
// own handler count, and unblocks the port signals when it runs outside any
// handler but the switch came from inside one.
inline void resume_signal_depth(uint16_t own_depth) {
    const uint16_t came_from = depths.signal;
    depths.signal = own_depth;
    if (came_from != 0 && own_depth == 0) [[unlikely]] {
        unblock_port_signals();
    }
}

// Both depths 0, for a context outside every handler.
inline void take_up_task_level() {
    resume_signal_depth(0);
    depths.handler = 0;
}

// The handler depths are the running context's, so each side of a switch
// keeps its own across it.
inline void switch_annotated(void** save_sp, void* load_sp, const void* bottom, size_t size) {
    const uint32_t own_depths = depths_word();
#if TICK86_ANNOTATE_STACKS
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, bottom, size);
    hosted_switch_context(save_sp, load_sp);
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#else
    (void)bottom;
    (void)size;
    hosted_switch_context(save_sp, load_sp);
#endif
    const bool came_from_a_handler = inside_a_signal_handler();
    set_depths_word(own_depths);
    if (came_from_a_handler && signal_depth_of(own_depths) == 0) [[unlikely]] {
        unblock_port_signals();
    }
}

}  // namespace

ContextDepths depths = {0, 0};

sigset_t port_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGRTMIN);
    sigaddset(&set, device_signal());
    return set;
}

// Out of line: only a switch that a signal made comes here.
__attribute__((noinline, cold)) void unblock_port_signals() {
    const sigset_t set = port_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void switch_to_task(void** save_sp, TaskHandle next) {
    uint8_t* bottom = next->stack_base;
    uint32_t size = 0;
    if (TICK86_ANNOTATE_STACKS) {
        (void)hosted_heap_find_block(next->stack_base, &bottom, &size);
    }
    switch_annotated(save_sp, next->top_of_stack, bottom, size);
}

void switch_to_starter(void** save_sp, void* starter_sp) {
    switch_annotated(save_sp, starter_sp, starter_stack_bottom, starter_stack_size);
}

void note_starter_stack() {
    hosted_errno_slot = &errno;
    if (!TICK86_ANNOTATE_STACKS) {
        return;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* bottom = nullptr;
        pthread_attr_getstack(&attributes, &bottom, &starter_stack_size);
        starter_stack_bottom = bottom;
        pthread_attr_destroy(&attributes);
    }
}

void stack_entered() {
#if TICK86_ANNOTATE_STACKS
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    // A new task runs outside any handler, signal or line.
    take_up_task_level();
}

__attribute__((noinline, cold)) void resume_at_task_level() { take_up_task_level(); }

}  // namespace tick86::hosted
