// Whole-list checks for the list tests. The walks are bounded so that a
// broken ring fails a check instead of hanging the test.
#include "tests/lists/ring_check.h"

#include <algorithm>

namespace {

// The item pool of these tests has 8 entries, so no sound ring gets near 64. A walk that does is
// going round a loop that misses the marker.
constexpr size_t WALK_LIMIT = 64;

}  // namespace

// Stops without a word at the limit, so the result describes the whole list only where
// ring_is_sound has passed as well.
std::vector<ListItem*> ring_items(List* list) {
    std::vector<ListItem*> items;
    ListItem* end = list_end(list);
    for (ListItem* item = list->sentinel.next; item != end && items.size() < WALK_LIMIT;
         item = item->next) {
        items.push_back(item);
    }
    return items;
}

::testing::AssertionResult ring_is_sound(List* list) {
    ListItem* end = list_end(list);
    if (list->sentinel.key != LIST_END_KEY) {
        return ::testing::AssertionFailure() << "end marker key " << list->sentinel.key;
    }
    std::vector<ListItem*> forward;
    // Starting on the marker instead of the first item puts the link into the head under the same
    // test as the others. For an empty list it checks that the marker points back to itself.
    ListItem* at = end;
    for (;;) {
        ListItem* following = at->next;
        if (following->previous != at) {
            return ::testing::AssertionFailure()
                   << "link after position " << forward.size() << " does not point back";
        }
        // This exit must come before the two tests below: the marker is not an item, so its home
        // list is not compared, and a ring of exactly 64 items still passes.
        if (following == end) {
            break;
        }
        if (forward.size() == WALK_LIMIT) {
            return ::testing::AssertionFailure() << "forward walk does not come back to the marker";
        }
        if (following->home_list != list) {
            return ::testing::AssertionFailure()
                   << "item " << forward.size() << " names another home list";
        }
        forward.push_back(following);
        at = following;
    }
    std::vector<ListItem*> backward;
    for (ListItem* item = end->previous; item != end; item = item->previous) {
        if (backward.size() == WALK_LIMIT) {
            return ::testing::AssertionFailure()
                   << "backward walk does not come back to the marker";
        }
        backward.push_back(item);
    }
    std::reverse(backward.begin(), backward.end());
    if (backward != forward) {
        return ::testing::AssertionFailure() << "backward walk differs from the forward walk";
    }
    if (forward.size() != list->member_count) {
        return ::testing::AssertionFailure() << "member_count " << list->member_count << " but "
                                             << forward.size() << " items in the ring";
    }
    // The marker is a valid place for the cursor: it rests there in a fresh list and after the
    // head under it is unlinked.
    if (list->cursor != end &&
        std::find(forward.begin(), forward.end(), list->cursor) == forward.end()) {
        return ::testing::AssertionFailure() << "cursor is not on the ring";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sorted_ring_is_sound(List* list) {
    ::testing::AssertionResult sound = ring_is_sound(list);
    // The order is looked at only in a sound ring, since ring_items could return a cut-off walk of
    // a broken one.
    if (!sound) {
        return sound;
    }
    const std::vector<ListItem*> items = ring_items(list);
    for (size_t index = 1; index < items.size(); ++index) {
        // Only a smaller key is an error. Equal neighbours such as 5, 5 pass, so this check does
        // not see the order among ties; tests compare the items for that.
        if (items[index]->key < items[index - 1]->key) {
            return ::testing::AssertionFailure() << "key " << items[index]->key << " at position "
                                                 << index << " follows " << items[index - 1]->key;
        }
    }
    return ::testing::AssertionSuccess();
}
