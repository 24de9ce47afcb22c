// Item lists in cursor order: the fresh list, list_append behind the cursor
// and round-robin stepping with list_step_owner.
#include "tests/lists/item_pool.h"

namespace {

using CursorOrder = ListTest;

TEST_F(CursorOrder, FreshListIsAnEmptyRingOnItsEndMarker) {
    EXPECT_EQ(list.member_count, 0);
    EXPECT_EQ(list.cursor, end());
    EXPECT_EQ(list.sentinel.next, end());
    EXPECT_EQ(list.sentinel.previous, end());
    EXPECT_EQ(list.sentinel.key, 0xFFFF);
    EXPECT_TRUE(list_is_empty(&list));
    EXPECT_TRUE(ring_is_sound(&list));
}

TEST_F(CursorOrder, AppendIntoEmptyListMakesTheItemHeadTailAndCursor) {
    list_append(&list, item(0));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.member_count, 1);
    EXPECT_EQ(list.sentinel.next, item(0));
    EXPECT_EQ(list.sentinel.previous, item(0));
    EXPECT_EQ(list.cursor, item(0));
    EXPECT_EQ(item(0)->home_list, &list);
    EXPECT_FALSE(list_is_empty(&list));
    EXPECT_EQ(list_first_owner(&list), owner(0));
    // With a single item each step has to pass over the marker and land on the same item again.
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(list_step_owner(&list), owner(0)) << "step " << step;
        EXPECT_EQ(list.cursor, item(0));
        ASSERT_TRUE(ring_is_sound(&list));
    }
}

TEST_F(CursorOrder, AppendGoesDirectlyBehindTheCursorAndStepsSkipTheMarker) {
    // Each append moves the cursor onto the new item, so three appends in a row leave it on 3, the
    // tail.
    append_all({1, 2, 3});
    ASSERT_EQ(ring_items(&list), items({1, 2, 3}));
    ASSERT_EQ(list.cursor, item(3));
    // Onto the head, the marker passed over.
    ASSERT_EQ(list_step_owner(&list), owner(1));
    ASSERT_EQ(list.cursor, item(1));

    // The cursor is on 1, so item 4 goes between 1 and 2 and not to the tail, and takes the cursor
    // with it.
    list_append(&list, item(4));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(ring_items(&list), items({1, 4, 2, 3}));
    EXPECT_EQ(list.cursor, item(4));
    EXPECT_EQ(list.member_count, 4);

    // Seven steps from item 4 in the ring 1, 4, 2, 3 cross the marker twice, after each 3, so an
    // owner read from the marker would show up here.
    const int expected_steps[] = {2, 3, 1, 4, 2, 3, 1};
    for (int expected : expected_steps) {
        EXPECT_EQ(list_step_owner(&list), owner(expected));
        EXPECT_EQ(list.cursor, item(expected));
        EXPECT_NE(list.cursor, end());
        ASSERT_TRUE(ring_is_sound(&list));
    }
}

TEST_F(CursorOrder, ANewlyAppendedItemIsReachedLastByTheSteps) {
    append_all({1, 2, 3});
    ASSERT_EQ(list_step_owner(&list), owner(1));
    ASSERT_EQ(list_step_owner(&list), owner(2));
    // The cursor is on 2, so 5 goes in between 2 and 3 and becomes the cursor. The next step
    // therefore gives 3, and 5 itself comes up only after a full round.
    list_append(&list, item(5));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(ring_items(&list), items({1, 2, 5, 3}));
    // Every other item comes first.
    EXPECT_EQ(list_step_owner(&list), owner(3));
    EXPECT_EQ(list_step_owner(&list), owner(1));
    EXPECT_EQ(list_step_owner(&list), owner(2));
    EXPECT_EQ(list_step_owner(&list), owner(5));
}

TEST_F(CursorOrder, WithoutStepsAppendIsFirstInFirstOut) {
    append_all({3, 1, 2});
    EXPECT_EQ(ring_items(&list), items({3, 1, 2}));
    EXPECT_EQ(list.cursor, item(2)) << "the cursor stays on the tail";
    EXPECT_EQ(list_first_owner(&list), owner(3));

    // The cursor is on item 2, the tail, so taking out the head must leave it there.
    list_unlink(item(3));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list_first_owner(&list), owner(1));
    // Removing the tail leaves the cursor on the new tail.
    list_unlink(item(2));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.cursor, item(1));
    // Had the cursor been left on the removed item, this append would link item 4 behind an item
    // outside the ring. From item 1 it gives 1, 4.
    list_append(&list, item(4));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(ring_items(&list), items({1, 4}));
    EXPECT_EQ(list_first_owner(&list), owner(1));
}

}  // namespace
