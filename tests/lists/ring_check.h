// Checks of an item list's whole shape, for the list tests: the ring walked
// both ways, the count, every item's home list and the cursor, and the
// order of the items compared with what a test expects.
#ifndef TICK86_TESTS_LISTS_RING_CHECK_H
#define TICK86_TESTS_LISTS_RING_CHECK_H

#include <gtest/gtest.h>

#include <vector>

#include "lists/list.h"

using namespace tick86;

// The ring is closed both ways through the end marker, forward and backward
// walks give the same items in opposite orders, member_count matches, every
// item names `list` as its home, the marker's key is 0xFFFF and the cursor
// is on an item of the ring or on the marker.
::testing::AssertionResult ring_is_sound(List* list);

// As ring_is_sound, and the keys do not decrease from head to tail: the
// shape of a list filled only by ordered insertion.
::testing::AssertionResult sorted_ring_is_sound(List* list);

// The items from head to tail (a forward walk, at most 64 steps).
std::vector<ListItem*> ring_items(List* list);

#endif
