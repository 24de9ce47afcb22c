// Item lists in key order: list_insert_sorted, ties, and the largest key,
// which is placed at the tail without a walk.
#include "tests/lists/item_pool.h"

namespace {

using SortedOrder = ListTest;

TEST_F(SortedOrder, EqualKeysLeaveInTheOrderTheyWereInserted) {
    insert_with_key(0, 5);
    insert_with_key(1, 3);
    // The second key of 5 has to pass item 0, which has the same key, and so ends up behind it:
    // keys 1, 3, 5, 5.
    insert_with_key(2, 5);
    insert_with_key(3, 1);
    EXPECT_EQ(ring_items(&list), items({3, 1, 0, 2}));
    EXPECT_EQ(list.member_count, 4);
    EXPECT_EQ(list_first_owner(&list), owner(3)) << "the smallest key is the head";
}

TEST_F(SortedOrder, InsertionDoesNotMoveTheCursor) {
    insert_with_key(0, 10);
    EXPECT_EQ(list.cursor, end());
    ASSERT_EQ(list_step_owner(&list), owner(0));  // the cursor onto a known item
    // These three inserts land before the cursor's item, at the tail and directly behind the
    // cursor's item, so a cursor moved by any of these cases would be noticed.
    insert_with_key(2, 2);
    insert_with_key(3, 0xFFFF);
    insert_with_key(4, 10);
    EXPECT_EQ(list.cursor, item(0));
    EXPECT_EQ(ring_items(&list), items({2, 0, 4, 3}));
}

TEST_F(SortedOrder, LargestKeyGoesAfterEveryItemOfTheSameKey) {
    insert_with_key(0, 7);
    insert_with_key(1, 0xFFFF);
    insert_with_key(2, 0xFFFF);
    // Item 2 came last and must be the tail, so the shortcut for the largest key keeps the same
    // rule for ties as the walk does.
    EXPECT_EQ(ring_items(&list), items({0, 1, 2}));
    EXPECT_EQ(list.sentinel.previous, item(2));
}

TEST_F(SortedOrder, OneBelowTheLargestKeyGoesBeforeTheFirstLargest) {
    insert_with_key(0, 7);
    insert_with_key(1, 0xFFFF);
    insert_with_key(2, 0xFFFF);
    // 0xFFFE still needs the walk: it passes 7 and stops before item 1, the first with 0xFFFF.
    insert_with_key(3, 0xFFFE);
    EXPECT_EQ(ring_items(&list), items({0, 3, 1, 2}));
}

TEST_F(SortedOrder, LargestKeyIntoAnEmptyListBecomesTheOnlyItem) {
    insert_with_key(0, 0xFFFF);
    EXPECT_EQ(ring_items(&list), items({0}));
    EXPECT_EQ(list.sentinel.next, item(0));
    EXPECT_EQ(list.sentinel.previous, item(0));
    EXPECT_EQ(list.cursor, end());
}

TEST_F(SortedOrder, SmallestAndLargestKeysGoToHeadAndTail) {
    insert_with_key(0, 100);
    insert_with_key(1, 200);
    insert_with_key(2, 0);
    insert_with_key(3, 150);
    insert_with_key(4, 0xFFFF);
    // A second key of 0 does not become the new head: it goes behind item 2, which already has
    // that key, and before 100.
    insert_with_key(5, 0);
    EXPECT_EQ(ring_items(&list), items({2, 5, 0, 3, 1, 4}));
}

}  // namespace
