// The DOS heap: blocks handed out without overlap, released blocks reused,
// free neighbours joined again, and refusals when nothing fits.
#include <string.h>

#include <vector>

#include "kernel/kernel_internal.h"
#include "kernel/scheduler.h"
#include "runtime/dos/block_heap.h"
#include "pc_fixture.h"

using namespace tick86::kernel;

namespace {

// Checks the block heap through the pointers it hands out and the counts it keeps, on a 1024-byte
// arena set up afresh for each fixture test. The cases pin down what callers rely on: alignment,
// reuse, joining of free neighbours, and refusals that leave the heap as it was. Two tests bring
// their own small arenas to try the limits of initialisation. The last one goes through the kernel
// instead, creating and deleting tasks on the port fixture's platform heap.
class BlockHeapTest : public ::testing::Test {
  protected:
    alignas(8) uint8_t arena[1024];
    BlockHeap heap;

    void SetUp() override { block_heap_init(&heap, arena, sizeof arena); }
};

TEST_F(BlockHeapTest, AFreshHeapOffersTheWholeArenaLessOneHeader) {
    EXPECT_EQ(block_heap_largest_free(&heap), sizeof arena - BLOCK_HEAP_HEADER_BYTES);
    EXPECT_EQ(heap.bytes_in_use, 0);
}

TEST_F(BlockHeapTest, BlocksAreAlignedDistinctAndDoNotOverlap) {
    std::vector<uint8_t*> blocks;
    // The odd sizes put the alignment of whatever follows to the test, and size 0 must still give
    // a block of its own.
    const uint16_t sizes[] = {1, 7, 0, 16, 33, 5};
    for (uint16_t size : sizes) {
        uint8_t* block = static_cast<uint8_t*>(block_heap_alloc(&heap, size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % BLOCK_HEAP_ALIGN, 0u);
        // Each block is filled with its index plus one, and checked only after all are made, so a
        // later block or its header written over an earlier one shows up.
        memset(block, static_cast<int>(blocks.size() + 1), size);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (uint16_t j = 0; j < sizes[i]; ++j) {
            ASSERT_EQ(blocks[i][j], i + 1) << "block " << i << " was overwritten";
        }
        // The empty block has no bytes to compare, so distinct addresses are all that proves it
        // separate.
        for (size_t k = i + 1; k < blocks.size(); ++k) {
            EXPECT_NE(blocks[i], blocks[k]);
        }
    }
    EXPECT_EQ(heap.blocks_in_use, blocks.size());
}

TEST_F(BlockHeapTest, AReleasedBlockIsReusedForTheSameSize) {
    void* first = block_heap_alloc(&heap, 100);
    void* second = block_heap_alloc(&heap, 100);
    block_heap_free(&heap, first);
    EXPECT_EQ(block_heap_alloc(&heap, 100), first);
    EXPECT_NE(second, first);
}

TEST_F(BlockHeapTest, ReleasingEverythingGivesTheWholeArenaBackInAnyOrder) {
    void* a = block_heap_alloc(&heap, 200);
    void* b = block_heap_alloc(&heap, 300);
    void* c = block_heap_alloc(&heap, 100);
    // Middle, then first, then last: holes on both sides must join.
    block_heap_free(&heap, b);
    block_heap_free(&heap, a);
    // The last release must join the hole left by the other two with the unused rest of the arena,
    // or the largest free block below falls short.
    block_heap_free(&heap, c);
    EXPECT_EQ(heap.bytes_in_use, 0);
    EXPECT_EQ(heap.blocks_in_use, 0);
    EXPECT_EQ(block_heap_largest_free(&heap), sizeof arena - BLOCK_HEAP_HEADER_BYTES);
    // Asking for the reported size proves it can really be had; the byte count alone would also be
    // 0 in a heap left in pieces.
    EXPECT_NE(block_heap_alloc(&heap, sizeof arena - BLOCK_HEAP_HEADER_BYTES), nullptr);
}

TEST_F(BlockHeapTest, RepeatedCreateAndReleaseNeverRunsOut) {
    // A task's record and stack, made and released as tasks come and go.
    for (int round = 0; round < 500; ++round) {
        // 500 rounds ask for 282000 bytes in all from an arena of 1024. A stack that was not given
        // back would soon fail a round, as two stacks and a record do not fit.
        void* record = block_heap_alloc(&heap, 52);
        void* stack = block_heap_alloc(&heap, 512);
        ASSERT_NE(record, nullptr) << round;
        ASSERT_NE(stack, nullptr) << round;
        block_heap_free(&heap, stack);
        block_heap_free(&heap, record);
    }
    EXPECT_EQ(heap.bytes_in_use, 0);
}

TEST_F(BlockHeapTest, RefusesWhatDoesNotFitAndChangesNothing) {
    EXPECT_EQ(block_heap_alloc(&heap, sizeof arena), nullptr);
    // 0xFFFF plus a header passes 16 bits; a sum that wrapped round would look small enough to
    // fit.
    EXPECT_EQ(block_heap_alloc(&heap, 0xFFFF), nullptr);
    // At most 24 of the 1024 bytes are left after this, so the 64 asked for next cannot fit until
    // it is released.
    void* most = block_heap_alloc(&heap, 1000);
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(block_heap_alloc(&heap, 64), nullptr);
    EXPECT_EQ(heap.blocks_in_use, 1);
    block_heap_free(&heap, most);
    EXPECT_NE(block_heap_alloc(&heap, 64), nullptr);
}

TEST_F(BlockHeapTest, ReleasingTwiceOrAStrangerIsIgnored) {
    void* a = block_heap_alloc(&heap, 40);
    void* b = block_heap_alloc(&heap, 40);
    block_heap_free(&heap, a);
    block_heap_free(&heap, a);
    uint8_t elsewhere[16] = {};
    // Eight bytes into the array, so a header looked for just before the pointer is read from
    // zeroed memory of the test's own.
    block_heap_free(&heap, elsewhere + 8);
    // Counting the second release of a would give 0 here, though b is still held.
    EXPECT_EQ(heap.blocks_in_use, 1);
    // b is still whole and a's place is handed out once only.
    void* c = block_heap_alloc(&heap, 40);
    void* d = block_heap_alloc(&heap, 40);
    EXPECT_EQ(c, a);
    // Had the double release listed a's place twice, d would get the same address as c.
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
}

TEST_F(BlockHeapTest, PeakRecordsTheMostEverInUse) {
    void* a = block_heap_alloc(&heap, 96);
    void* b = block_heap_alloc(&heap, 96);
    // Read while both blocks are held, since the releases bring the current count down but must
    // leave the peak.
    const uint16_t both = heap.bytes_in_use;
    block_heap_free(&heap, a);
    block_heap_free(&heap, b);
    EXPECT_EQ(heap.peak_bytes_in_use, both);
    // Headers count as bytes in use, and 96 needs no rounding up.
    EXPECT_EQ(both, 2 * (96 + BLOCK_HEAP_HEADER_BYTES));
}

TEST(BlockHeapArena, AnArenaTooSmallForABlockRefusesEverything) {
    alignas(8) uint8_t tiny[6];
    BlockHeap heap;
    block_heap_init(&heap, tiny, sizeof tiny);
    EXPECT_EQ(block_heap_alloc(&heap, 0), nullptr);
    // Six bytes cannot hold a block, and the answer must be 0, not the huge number an unsigned
    // subtraction of the header would give.
    EXPECT_EQ(block_heap_largest_free(&heap), 0);
}

TEST(BlockHeapArena, AnUnalignedStartIsRoundedUp) {
    alignas(8) uint8_t arena[64];
    BlockHeap heap;
    // The length shrinks with the moved start, so the arena still ends where the array does.
    block_heap_init(&heap, arena + 1, sizeof arena - 1);
    void* block = block_heap_alloc(&heap, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % BLOCK_HEAP_ALIGN, 0u);
    EXPECT_GE(static_cast<uint8_t*>(block), arena + 1);
    // The arena starts one unit in; the block of 8 takes a header and 8
    // bytes rounded up to the unit; the rest is one free block.
    const uint16_t unit = BLOCK_HEAP_ALIGN;
    // Rounding the start up costs a whole unit: if the unit is 8, 56 of the 64 bytes remain.
    const uint16_t usable = static_cast<uint16_t>((64 - unit) / unit * unit);
    const uint16_t taken =
        static_cast<uint16_t>((BLOCK_HEAP_HEADER_BYTES + 8 + unit - 1) / unit * unit);
    // The free rest needs a header of its own, so that comes off as well.
    EXPECT_EQ(block_heap_largest_free(&heap), usable - taken - BLOCK_HEAP_HEADER_BYTES);
}

// Through the kernel: deleted tasks' memory comes back and is used again.
void some_task(void* parameter) { (void)parameter; }

TEST_F(PcPortTest, DeletedTasksMemoryIsReleasedAndReused) {
    ASSERT_EQ(task_create(some_task, "Keeper", 256, nullptr, 1, nullptr, nullptr, nullptr), 1);
    // Taken with one task alive, so what the first creation leaves allocated is not mistaken for a
    // loss.
    const uint16_t baseline = test_platform_heap.bytes_in_use;
    for (int round = 0; round < 50; ++round) {
        TaskHandle task = nullptr;
        ASSERT_EQ(task_create(some_task, "Passing", 256, nullptr, 1, &task, nullptr, nullptr), 1)
            << round;
        task_delete(task);
        // The heap is compared only after this step, so the test does not ask that task_delete
        // alone give the memory back.
        reclaim_deleted_tasks();
        // Checked for equality in every round, so even a few bytes lost by one task stop the test
        // at that round.
        ASSERT_EQ(test_platform_heap.bytes_in_use, baseline) << round;
    }
}

}  // namespace
