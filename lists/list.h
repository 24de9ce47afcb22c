// Item lists: circular doubly linked rings of items embedded in their owners.
//
// Every collection of tasks in the kernel is one of these. The ring is closed
// by an end marker held inside the List header, so an empty list needs no
// memory and no item ever has a null neighbour. A list is kept either in
// cursor order (list_append inserts behind the cursor, list_step_owner walks
// it for round-robin) or sorted by key (list_insert_sorted).
//
// No operation allocates, blocks or masks interrupts: the caller provides the
// exclusion that the list's users agree on.
#ifndef TICK86_LISTS_LIST_H
#define TICK86_LISTS_LIST_H

#include <stdint.h>

namespace tick86 {

struct List;

// The first three fields of ListItem and ListSentinel match, so a link may
// point at either and key/next/previous read the same through both. Reading
// a marker's fields through a ListItem link is outside what type-based alias
// analysis assumes, so both types are declared as aliasing anything: without
// that, an optimiser that sees across files may keep a stale head of a list
// in a register while an unlink rewrites it through the other type.
#define TICK86_LIST_LINK __attribute__((may_alias))

struct TICK86_LIST_LINK ListItem {
    uint16_t key;
    ListItem* next;
    ListItem* previous;
    void* owner;
    List* home_list;
};

struct TICK86_LIST_LINK ListSentinel {
    uint16_t key;
    ListItem* next;
    ListItem* previous;
};

struct List {
    uint16_t member_count;
    // The owner's mark for what this list is, kept in what would otherwise
    // be padding: list_init clears it and no list operation reads it.
    uint16_t owner_tag;
    ListItem* cursor;
    ListSentinel sentinel;
};

inline constexpr uint16_t LIST_END_KEY = 0xFFFF;

// The end marker viewed as a link. Only key, next and previous may be read
// or written through the result.
inline ListItem* list_end(List* list) { return reinterpret_cast<ListItem*>(&list->sentinel); }

void list_init(List* list);
void list_item_clear(ListItem* item);
void list_append(List* list, ListItem* item);
void list_insert_sorted(List* list, ListItem* item);
void list_unlink(ListItem* item);

inline bool list_is_empty(const List* list) { return list->member_count == 0; }

// Owner of the head. Only for a list that is not empty.
inline void* list_first_owner(const List* list) { return list->sentinel.next->owner; }

// The item one step on from the cursor, skipping the end marker; the cursor
// stays where it is. Only for a list that is not empty.
inline ListItem* list_next_in_turn(List* list) {
    ListItem* next = list->cursor->next;
    if (next == list_end(list)) {
        next = next->next;
    }
    return next;
}

// Moves the cursor one item on, skipping the end marker, and gives the owner
// of the item reached. Only for a list that is not empty.
inline void* list_step_owner(List* list) {
    // Through a local: the links may alias anything, so each store to the
    // cursor would make the compiler read it back.
    ListItem* cursor = list_next_in_turn(list);
    list->cursor = cursor;
    return cursor->owner;
}

}  // namespace tick86

#endif
