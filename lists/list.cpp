// Item lists. See list.h for the contract; the notes here are about why.
#include "lists/list.h"

namespace tick86 {

void list_init(List* list) {
    ListItem* end = list_end(list);
    list->cursor = end;
    list->sentinel.key = LIST_END_KEY;
    list->sentinel.next = end;
    list->sentinel.previous = end;
    list->member_count = 0;
    list->owner_tag = 0;
}

void list_item_clear(ListItem* item) { item->home_list = nullptr; }

void list_append(List* list, ListItem* item) {
    ListItem* at = list->cursor;
    item->next = at->next;
    item->previous = at;
    at->next->previous = item;
    at->next = item;
    list->cursor = item;
    item->home_list = list;
    ++list->member_count;
}

void list_insert_sorted(List* list, ListItem* item) {
    const uint16_t value = item->key;
    ListItem* end = list_end(list);
    ListItem* place;
    if (value == LIST_END_KEY) {
        // The walk below would run past the marker for this value, because
        // the marker's key never exceeds it: the tail is the place.
        place = list->sentinel.previous;
    } else {
        place = end;
        while (place->next->key <= value) {
            place = place->next;
        }
    }
    item->next = place->next;
    item->next->previous = item;
    item->previous = place;
    place->next = item;
    item->home_list = list;
    ++list->member_count;
}

void list_unlink(ListItem* item) {
    item->next->previous = item->previous;
    item->previous->next = item->next;
    List* list = item->home_list;
    // Falling back to the predecessor keeps round-robin fair: the next step
    // reaches the item that followed the removed one.
    if (list->cursor == item) {
        list->cursor = item->previous;
    }
    item->home_list = nullptr;
    --list->member_count;
}

}  // namespace tick86
