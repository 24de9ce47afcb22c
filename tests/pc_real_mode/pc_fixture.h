// Fixture of the PC port's host tests: a fresh simulated PC, a fresh kernel
// and the DOS heap code over an arena of its own.
#ifndef TICK86_TESTS_PC_REAL_MODE_PC_FIXTURE_H
#define TICK86_TESTS_PC_REAL_MODE_PC_FIXTURE_H

#include <gtest/gtest.h>

#include "kernel/task_record.h"
#include "runtime/dos/block_heap.h"
#include "simulated_pc.h"

// The heap behind kernel_alloc in these tests.
extern BlockHeap test_platform_heap;

class PcPortTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// Two ready tasks of one priority, the scheduler and the port running, as
// they are while a task runs: `first` runs, `second` is next, so every
// selection hands over to the other one.
class TwoTasksRunning : public PcPortTest {
  protected:
    tick86::TaskControlBlock* first = nullptr;
    tick86::TaskControlBlock* second = nullptr;

    void SetUp() override;
};

#endif
