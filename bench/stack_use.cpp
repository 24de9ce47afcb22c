// The measured bodies and the task that reads their stacks. Shared by the
// host benchmark and the DOS program STACKUSE.COM.
#include "bench/stack_use.h"

#include <stdio.h>
#include <string.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "queues/queue.h"

using namespace tick86::kernel;

namespace {

// Parallel to results: slots 0 to 4 are filled by task_create, and the last stays null because the
// idle task's handle is looked up instead.
TaskHandle tasks[STACK_USE_BODIES];
StackUse results[STACK_USE_BODIES] = {
    {"empty loop", 0},
    {"task_delay loop", 0},
    {"formatted print (snprintf + printf, locked)", 0},
    {"queue round trip, client", 0},
    {"queue round trip, server", 0},
    {"idle task", 0},
};
QueueHandle requests = nullptr;
QueueHandle replies = nullptr;
uint16_t run_ticks = 0;
// Volatile, so each pass of the empty loop really loads and stores it.
volatile uint32_t spins = 0;

void empty_loop(void*) {
    for (;;) {
        spins = spins + 1;
    }
}

void delay_loop(void*) {
    for (;;) {
        task_delay(1);
    }
}

void formatted_print(void*) {
    uint16_t count = 0;
    for (;;) {
        char line[64];
        snprintf(line, sizeof line, "line %u of the %s body: %d", count, "print", -count);
        // Once: the stack it takes is the same every time.
        if (count == 0) {
            scheduler_lock();
            printf("%s\n", line);
            (void)scheduler_unlock();
        }
        ++count;
        task_delay(3);
    }
}

// Has at most one request outstanding, since it waits for the reply before sending again, so
// neither two-item queue fills up. The first exchange sends 1 and gets 2 back.
void client(void*) {
    uint16_t item = 0;
    for (;;) {
        ++item;
        (void)queue_send(requests, &item, WAIT_FOREVER, SEND_AT_BACK);
        uint16_t reply = 0;
        (void)queue_receive(replies, &reply, WAIT_FOREVER, 0);
        task_delay(1);
    }
}

void server(void*) {
    for (;;) {
        uint16_t item = 0;
        if (queue_receive(requests, &item, WAIT_FOREVER, 0) != 0) {
            ++item;
            (void)queue_send(replies, &item, WAIT_FOREVER, SEND_AT_BACK);
        }
    }
}

// The idle task shares priority 0 with the empty loop.
TaskHandle idle_task_handle() {
    // Walks the circular ready list until it is back at the sentinel. The measured tasks are all
    // named "measured", so the name tells the idle task from the empty loop; with no match the
    // empty loop's handle is returned.
    List* list = &ready_lists[IDLE_TASK_PRIORITY];
    ListItem* end = list_end(list);
    for (ListItem* item = list->sentinel.next; item != end; item = item->next) {
        TaskHandle task = task_of(item);
        if (strcmp(task->name, "IDLE") == 0) {
            return task;
        }
    }
    return tasks[0];
}

// Runs at priority 9, above the measured bodies at 0 to 5, and does not delay again after its
// first wait, so they stay off the processor while their stacks are read.
void reader(void*) {
    task_delay(run_ticks);
    for (uint16_t i = 0; i < STACK_USE_BODIES; ++i) {
        TaskHandle task = i + 1 < STACK_USE_BODIES ? tasks[i] : nullptr;
        if (task == nullptr) {
            task = idle_task_handle();
        }
        const uint16_t depth = i + 1 < STACK_USE_BODIES ? STACK_USE_DEPTH : IDLE_STACK_WORDS;
        // The depth must equal the one the task was created with: 256 words with 200 untouched
        // gives 56 used.
        results[i].words_used = static_cast<uint16_t>(depth - stack_unused_words(task->stack_base));
    }
    scheduler_stop();
}

}  // namespace

// Sets the tick count and both queues before any task exists, because the bodies and the reader
// use them without checking.
void stack_use_prepare(uint16_t ticks) {
    run_ticks = ticks;
    requests = queue_create(2, sizeof(uint16_t), 0);
    replies = queue_create(2, sizeof(uint16_t), 0);
    // Same order as results and priorities: index i picks the body, its priority and its result
    // line.
    const TaskFunction bodies[STACK_USE_BODIES - 1] = {empty_loop, delay_loop, formatted_print,
                                                       client, server};
    // The empty loop shares priority 0 with the idle task, so both run.
    const uint16_t priorities[STACK_USE_BODIES - 1] = {0, 2, 3, 4, 5};
    for (uint16_t i = 0; i + 1 < STACK_USE_BODIES; ++i) {
        (void)task_create(bodies[i], "measured", STACK_USE_DEPTH, nullptr, priorities[i], &tasks[i],
                          nullptr, nullptr);
    }
    (void)task_create(reader, "reader", STACK_USE_DEPTH, nullptr, 9, nullptr, nullptr, nullptr);
}

const StackUse* stack_use_results() { return results; }

void stack_use_print(uint16_t word_bytes) {
    for (const StackUse& use : results) {
        // Widened before multiplying, so the product is not limited to a 16-bit int: 56 words of 2
        // bytes print as 112 bytes.
        printf("stack_use %s: %u words (%lu bytes)\n", use.body, use.words_used,
               static_cast<unsigned long>(use.words_used) * word_bytes);
    }
}
