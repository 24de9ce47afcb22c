// A fresh kernel for every test: every global and list back to its value at
// program start, every block of kernel memory given back, the hosted port
// in manual tick mode.
#ifndef TICK86_TESTS_SUPPORT_KERNEL_FIXTURE_H
#define TICK86_TESTS_SUPPORT_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "port/port.h"

// The tests reach into the kernel: its records, constants and state.
using namespace tick86::kernel;

// The depth of the tests' tasks: room for the port's signal frames and
// handlers (PORT_MIN_STACK_WORDS) and a little work of their own.
inline constexpr uint16_t TEST_STACK_WORDS = PORT_MIN_STACK_WORDS + 32;

void kernel_test_reset();

// The owners of a list's items, head to tail.
std::vector<TaskHandle> list_tasks(const List* list);

// A task body for tasks that never run in a test.
void never_runs(void* parameter);

class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override { kernel_test_reset(); }
    void TearDown() override { kernel_test_reset(); }

    // Creates a task that is not expected to run; fails the test if creation
    // fails.
    TaskHandle make_task(const char* name, uint16_t priority, uint16_t depth = TEST_STACK_WORDS);
};

#endif
