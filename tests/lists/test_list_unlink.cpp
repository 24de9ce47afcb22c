// Taking items out of a list, and marking an item as in no list: what
// changes and what is deliberately left as it was.
#include "tests/lists/item_pool.h"

namespace {

using Unlink = ListTest;

// The cursor steps back to item 1, not on to item 3. Since a step moves on before it gives an
// owner, a cursor on 3 would make the next step skip it.
TEST_F(Unlink, UnlinkAtTheCursorMovesTheCursorToThePredecessor) {
    append_all({1, 2, 3});
    ASSERT_EQ(list_step_owner(&list), owner(1));
    ASSERT_EQ(list_step_owner(&list), owner(2));

    list_unlink(item(2));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.cursor, item(1));
    EXPECT_EQ(ring_items(&list), items({1, 3}));
    // The round-robin goes on with the item that followed the removed one.
    EXPECT_EQ(list_step_owner(&list), owner(3));
}

// The head's predecessor is the marker, so the cursor goes there, and the next step from the
// marker gives the new head, item 2.
TEST_F(Unlink, UnlinkOfTheHeadAtTheCursorPutsTheCursorOnTheMarker) {
    append_all({1, 2});
    ASSERT_EQ(list_step_owner(&list), owner(1));

    list_unlink(item(1));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.cursor, end());
    EXPECT_EQ(list_step_owner(&list), owner(2));
}

TEST_F(Unlink, UnlinkAwayFromTheCursorLeavesTheCursor) {
    append_all({1, 2, 3});
    ASSERT_EQ(list.cursor, item(3));
    list_unlink(item(2));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.cursor, item(3));
    EXPECT_EQ(ring_items(&list), items({1, 3}));
}

TEST_F(Unlink, UnlinkOfTheOnlyItemRestoresTheFreshState) {
    append_all({4});
    // The append left the cursor on item 4, whose predecessor is the marker, so the unlink must
    // move it there as well as close the ring.
    list_unlink(item(4));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.member_count, 0);
    EXPECT_EQ(list.cursor, end());
    EXPECT_EQ(list.sentinel.next, end());
    EXPECT_EQ(list.sentinel.previous, end());
    EXPECT_EQ(list.sentinel.key, 0xFFFF);
    EXPECT_TRUE(list_is_empty(&list));
}

// Ordered insertion leaves the cursor on the marker, so here the unlink has to close the ring
// without a cursor to move.
TEST_F(Unlink, UnlinkOfTheOnlySortedItemRestoresTheFreshState) {
    insert_with_key(4, 9);
    list_unlink(item(4));
    ASSERT_TRUE(ring_is_sound(&list));
    EXPECT_EQ(list.cursor, end());
    EXPECT_EQ(list.sentinel.next, end());
    EXPECT_EQ(list.sentinel.previous, end());
}

TEST_F(Unlink, UnlinkKeepsTheItemsLinksKeyAndOwner) {
    insert_with_key(1, 10);
    insert_with_key(2, 20);
    insert_with_key(3, 30);

    list_unlink(item(2));
    ASSERT_TRUE(sorted_ring_is_sound(&list));
    // Only home_list tells that the item is out. Its links still name items 1 and 3, which no
    // longer point back to it, so they must not be read as a sign of membership.
    EXPECT_EQ(item(2)->home_list, nullptr);
    EXPECT_EQ(item(2)->next, item(3));
    EXPECT_EQ(item(2)->previous, item(1));
    EXPECT_EQ(item(2)->key, 20);
    EXPECT_EQ(item(2)->owner, owner(2));
    EXPECT_EQ(list.member_count, 2);
    EXPECT_EQ(ring_items(&list), items({1, 3}));
}

TEST_F(Unlink, AnUnlinkedItemCanJoinAnotherList) {
    // This list lives on the stack while the pool is static, so item 1 keeps pointers into it
    // after the test ends. SetUp overwrites them before the next test uses the pool.
    List other;
    list_init(&other);
    append_all({1, 2});
    list_unlink(item(1));
    list_append(&other, item(1));
    ASSERT_TRUE(ring_is_sound(&list));
    ASSERT_TRUE(ring_is_sound(&other));
    EXPECT_EQ(item(1)->home_list, &other);
    EXPECT_EQ(ring_items(&list), items({2}));
    EXPECT_EQ(ring_items(&other), items({1}));
}

TEST_F(Unlink, ClearMarksTheItemAsInNoListAndKeepsEverythingElse) {
    ListItem* subject = item(6);
    subject->key = 0x1234;
    // The item was in no list, so its links still hold the fill pattern from SetUp. They are
    // compared as pointer values and must not be followed.
    ListItem* const stale_next = subject->next;
    ListItem* const stale_previous = subject->previous;
    list_item_clear(subject);
    EXPECT_EQ(subject->home_list, nullptr);
    EXPECT_EQ(subject->key, 0x1234);
    EXPECT_EQ(subject->owner, owner(6));
    EXPECT_EQ(subject->next, stale_next);
    EXPECT_EQ(subject->previous, stale_previous);
}

}  // namespace
