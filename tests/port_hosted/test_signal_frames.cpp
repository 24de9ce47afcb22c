// Signal frames on task stacks under load: sixteen application lines, each
// raised in a loop by its own device thread, all pinned to the processor of
// the task thread, together with the real-time tick, for a few seconds.
// Handlers give semaphores that wake tasks, so handlers switch tasks and
// leave their frames behind. However the system delivers the signals, a
// task's stack must hold only the few frames the port allows: every task
// ends with painted stack left, on stacks of the size the README
// recommends and of the smallest size accepted, and the deepest use seen is
// recorded.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_report.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

namespace {

constexpr uint16_t LINES = HOSTED_INTERRUPT_LINES;
constexpr TickType RUN_TICKS = 2000;
// The depth the README recommends for a task on the host.
constexpr uint16_t RECOMMENDED_STACK_WORDS = 256;

QueueHandle semaphores[2] = {nullptr, nullptr};
std::atomic<bool> devices_stop{false};

uint16_t give_handler(void* context) {
    uint16_t switch_wanted = 0;
    (void)queue_send_from_interrupt(static_cast<QueueHandle>(context), nullptr, &switch_wanted,
                                    SEND_AT_BACK);
    return switch_wanted;
}

void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void device(uint16_t line, int cpu) {
    hosted_device_thread_init();
    pin_to(cpu);
    while (!devices_stop.load(std::memory_order_relaxed)) {
        hosted_raise_interrupt_from_device(line);
    }
}

uint32_t taken[2] = {0, 0};

void taker(void* parameter) {
    const uintptr_t which = reinterpret_cast<uintptr_t>(parameter);
    for (;;) {
        if (queue_receive(semaphores[which], nullptr, 5, 0) != 0) {
            ++taken[which];
        }
    }
}

volatile uint32_t spins = 0;

void spinner(void*) {
    for (;;) {
        spins = spins + 1;
        if ((spins & 0xFFF) == 0) {
            task_delay(0);
        }
    }
}

void stops_after_the_run(void*) {
    task_delay(RUN_TICKS);
    end_scenario();
}

class SignalFrames : public RunningScenario, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(SignalFrames, SixteenLinesUnderLoadStayWithinTheStacks) {
    const uint16_t depth = GetParam();
    hosted_set_tick_source(HostedTickSource::real_time);
    for (QueueHandle& semaphore : semaphores) {
        semaphore = semaphore_create(1000, 0);
        ASSERT_NE(semaphore, nullptr);
    }
    for (uint16_t line = 0; line < LINES; ++line) {
        ASSERT_TRUE(hosted_attach_interrupt(line, give_handler, semaphores[line % 2]));
    }
    const std::vector<TaskHandle> tasks = {
        spawn(stops_after_the_run, "stopper", 9, nullptr, depth),
        spawn(taker, "taker0", 5, reinterpret_cast<void*>(uintptr_t{0}), depth),
        spawn(taker, "taker1", 4, reinterpret_cast<void*>(uintptr_t{1}), depth),
        spawn(spinner, "spinner", 2, nullptr, depth),
        spawn(spinner, "spinner", 2, nullptr, depth),
    };

    cpu_set_t original;
    pthread_getaffinity_np(pthread_self(), sizeof original, &original);
    const int cpu = sched_getcpu();
    pin_to(cpu);
    devices_stop.store(false);
    taken[0] = taken[1] = 0;
    std::vector<std::thread> devices;
    for (uint16_t line = 0; line < LINES; ++line) {
        devices.emplace_back(device, line, cpu);
    }
    scheduler_start();
    devices_stop.store(true);
    for (std::thread& thread : devices) {
        thread.join();
    }
    pthread_setaffinity_np(pthread_self(), sizeof original, &original);

    uint32_t deepest_bytes = 0;
    for (TaskHandle task : tasks) {
        const uint16_t unused = stack_unused_words(task->stack_base);
        EXPECT_GT(unused, 0) << task->name << " ran out of stack";
        const uint32_t used = (depth - unused) * static_cast<uint32_t>(PORT_STACK_WORD_BYTES);
        deepest_bytes = used > deepest_bytes ? used : deepest_bytes;
    }
    uint32_t handled = 0;
    for (uint16_t line = 0; line < LINES; ++line) {
        handled += hosted_interrupts_taken(line);
    }
    EXPECT_GT(handled, LINES) << "the lines were taken";
    EXPECT_GT(taken[0] + taken[1], 0u) << "handlers woke the takers";
    RecordProperty("deepest_stack_bytes", static_cast<int>(deepest_bytes));
    RecordProperty("interrupts_taken", static_cast<int>(handled));
    printf("deepest stack use %u bytes of %u (%u interrupts taken, %u gives taken)\n",
           deepest_bytes, unsigned{depth} * PORT_STACK_WORD_BYTES, handled, taken[0] + taken[1]);
}

INSTANTIATE_TEST_SUITE_P(Depths, SignalFrames,
                         ::testing::Values(RECOMMENDED_STACK_WORDS, PORT_MIN_STACK_WORDS));

}  // namespace
