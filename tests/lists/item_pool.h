// A static pool of list items for the list tests, each with an owner of its
// own. Every test starts from items full of stale values, so a test can see
// which fields an operation writes and which it leaves alone.
#ifndef TICK86_TESTS_LISTS_ITEM_POOL_H
#define TICK86_TESTS_LISTS_ITEM_POOL_H

#include <gtest/gtest.h>

#include <string.h>

#include "lists/list.h"
#include "tests/lists/ring_check.h"

inline constexpr int POOL_SIZE = 8;

class ListTest : public ::testing::Test {
  protected:
    static inline ListItem pool[POOL_SIZE];
    static inline int owners[POOL_SIZE];
    List list;

    void SetUp() override {
        // Stale contents everywhere, as in memory that was used before.
        memset(static_cast<void*>(pool), 0xCD, sizeof pool);
        memset(static_cast<void*>(&list), 0xCD, sizeof list);
        for (int index = 0; index < POOL_SIZE; ++index) {
            owners[index] = index;
            pool[index].owner = &owners[index];
        }
        list_init(&list);
    }

    static ListItem* item(int index) { return &pool[index]; }
    static void* owner(int index) { return &owners[index]; }
    ListItem* end() { return list_end(&list); }

    // Appends pool items in the order given.
    void append_all(std::initializer_list<int> indexes) {
        for (int index : indexes) {
            list_append(&list, item(index));
            ASSERT_TRUE(ring_is_sound(&list));
        }
    }

    // Gives item `index` the key and inserts it in order.
    void insert_with_key(int index, uint16_t key) {
        item(index)->key = key;
        list_insert_sorted(&list, item(index));
        ASSERT_TRUE(sorted_ring_is_sound(&list));
    }

    std::vector<ListItem*> items(std::initializer_list<int> indexes) {
        std::vector<ListItem*> result;
        for (int index : indexes) {
            result.push_back(item(index));
        }
        return result;
    }
};

#endif
