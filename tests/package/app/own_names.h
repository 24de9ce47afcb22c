// What main sees of own_names.cpp: the application's counters, kept in
// globals named as the kernel's state is.
#ifndef PACKAGE_CHECK_OWN_NAMES_H
#define PACKAGE_CHECK_OWN_NAMES_H

#include <stdint.h>

void reset_own_names();
// Counts one item received and adds it to the sum.
void note_item(uint16_t n);
// True when the counters hold what the application stored, and nothing else.
bool own_names_kept(uint16_t items, uint16_t sum);

#endif
