// MEASURE.COM: the memory the demonstration uses on DOS, read back after
// 3000 ticks of its two tasks, plus two checks that need the real machine:
//  - tasks with the smallest stack task_create accepts survive: one that
//    spins while ticks land on it, one that sleeps in task_delay;
//  - tasks created and deleted over and over give their memory back.
// Prints "name=value" figures for docs/pc-port.md and PASS/FAIL lines.
#include <stdio.h>

#include "demo/demo_tasks.h"
#include "dos/dos_runtime.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "pc_port.h"
#include "port_config.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" uint8_t __bss_start[];
extern "C" uint8_t __bss_end[];

namespace {

constexpr TickType RUN_TICKS = 3000;
constexpr uint16_t CHURN_ROUNDS = 25;
volatile uint32_t least_rounds = 0;
volatile uint32_t sleeper_rounds = 0;
uint16_t heap_before_churn = 0;
uint16_t heap_after_churn = 0;
uint16_t churn_created = 0;
uint16_t churn_ran = 0;

void least_body(void* parameter) {
    (void)parameter;
    // Shares priority 0 with the idle task: every other tick lands here.
    for (;;) {
        least_rounds = least_rounds + 1;
    }
}

void sleeper_body(void* parameter) {
    (void)parameter;
    for (;;) {
        task_delay(3);
        sleeper_rounds = sleeper_rounds + 1;
    }
}

void passing_body(void* parameter) {
    (void)parameter;
    ++churn_ran;
    task_delete(nullptr);
}

void churn_body(void* parameter) {
    (void)parameter;
    task_delay(100);
    heap_before_churn = dos_heap.bytes_in_use;
    for (uint16_t round = 0; round < CHURN_ROUNDS; ++round) {
        if (task_create(passing_body, "Passing", 256, nullptr, 5, nullptr, nullptr, nullptr) == 1) {
            ++churn_created;
        }
        // The idle task releases one deleted task per pass of its loop.
        task_delay(40);
    }
    heap_after_churn = dos_heap.bytes_in_use;
    for (;;) {
        task_delay(1000);
    }
}

void stopper_body(void* parameter) {
    (void)parameter;
    task_delay(RUN_TICKS);
    scheduler_stop();
}

TaskHandle idle_handle() {
    // The idle task is the one at priority 0 that is not "Least".
    List* list = &ready_lists[0];
    const ListItem* end = reinterpret_cast<const ListItem*>(&list->sentinel);
    for (ListItem* item = list->sentinel.next; item != end; item = item->next) {
        TaskHandle task = task_of(item);
        if (task->name[0] == 'I') {
            return task;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const uint16_t heap_arena = static_cast<uint16_t>(dos_heap.end - dos_heap.start);
    TaskHandle one = nullptr;
    TaskHandle two = nullptr;
    TaskHandle least = nullptr;
    (void)task_create(task_one_body, "Task 1", 256, nullptr, 9, &one, nullptr, nullptr);
    (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, &two, nullptr, nullptr);
    const uint16_t heap_for_demo_tasks = dos_heap.bytes_in_use;
    (void)task_create(least_body, "Least", PORT_MIN_STACK_WORDS, nullptr, 0, &least, nullptr,
                      nullptr);
    TaskHandle sleeper = nullptr;
    (void)task_create(sleeper_body, "Sleeper", PORT_MIN_STACK_WORDS, nullptr, 3, &sleeper, nullptr,
                      nullptr);
    (void)task_create(churn_body, "Churn", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 7, nullptr, nullptr, nullptr);
    const int16_t below_minimum = task_create(least_body, "Small", PORT_MIN_STACK_WORDS - 1,
                                              nullptr, 0, nullptr, nullptr, nullptr);
    scheduler_start();
    TaskHandle idle = idle_handle();

    printf("image_bytes=%u\n",
           static_cast<unsigned>(__bss_start - reinterpret_cast<uint8_t*>(0x100)));
    printf("bss_bytes=%u\n", static_cast<unsigned>(__bss_end - __bss_start));
    printf("heap_arena_bytes=%u\n", heap_arena);
    printf("task_record_bytes=%u\n", static_cast<unsigned>(sizeof(TaskControlBlock)));
    printf("heap_demo_two_tasks_bytes=%u\n", heap_for_demo_tasks);
    printf("heap_peak_bytes=%u\n", dos_heap.peak_bytes_in_use);
    printf("main_stack_used_bytes=%u\n", dos_main_stack_used());
    printf("task1_stack_unused_words=%u of 256\n", stack_unused_words(one->stack_base));
    printf("task2_stack_unused_words=%u of 256\n", stack_unused_words(two->stack_base));
    if (idle != nullptr) {
        printf("idle_stack_unused_words=%u of %u\n", stack_unused_words(idle->stack_base),
               IDLE_STACK_WORDS);
    }
    const uint16_t least_unused = stack_unused_words(least->stack_base);
    printf("least_stack_unused_words=%u of %u (rounds %lu)\n", least_unused, PORT_MIN_STACK_WORDS,
           static_cast<unsigned long>(least_rounds));
    const uint16_t sleeper_unused = stack_unused_words(sleeper->stack_base);
    printf("sleeper_stack_unused_words=%u of %u (rounds %lu)\n", sleeper_unused,
           PORT_MIN_STACK_WORDS, static_cast<unsigned long>(sleeper_rounds));
    printf("interrupt_stack_used_bytes=%u of %u\n",
           INTERRUPT_STACK_BYTES - 2 * stack_unused_words(port_interrupt_stack),
           INTERRUPT_STACK_BYTES);
    printf("churn created=%u ran=%u heap before=%u after=%u\n", churn_created, churn_ran,
           heap_before_churn, heap_after_churn);

    check(below_minimum == -1, "depth_below_the_minimum_refused", "%d", below_minimum);
    check(idle != nullptr, "idle_found", "");
    check(least_rounds > 100000 && least_unused > 0, "least_stack_survives_ticks_and_clock",
          "unused %u", least_unused);
    check(sleeper_rounds > 500 && sleeper_unused > 0, "least_stack_survives_delays", "unused %u",
          sleeper_unused);
    if constexpr (KERNEL_CHECKED) {
        // The checked build's own minimum holds a task that only delays,
        // its kernel calls walking the lists included, with the room for a
        // handler that is not ours still free below its deepest use.
        check(sleeper_unused >= PORT_FOREIGN_HANDLER_WORDS,
              "checked_least_stack_keeps_room_for_a_foreign_handler", "unused %u of %u",
              sleeper_unused, PORT_MIN_STACK_WORDS);
    }
    check(churn_created == CHURN_ROUNDS && churn_ran == CHURN_ROUNDS, "churn_tasks_ran", "");
    check(heap_after_churn == heap_before_churn, "deleted_tasks_memory_comes_back",
          "before %u after %u", heap_before_churn, heap_after_churn);
    return 1;
}
