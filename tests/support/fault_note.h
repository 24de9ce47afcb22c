// For a test of a refusal that the checked build also reports as a fault:
// while a FaultNote lives, faults of its reason are counted and the call goes
// on to its refusal; any other fault ends the program as the default does.
#ifndef TICK86_TESTS_SUPPORT_FAULT_NOTE_H
#define TICK86_TESTS_SUPPORT_FAULT_NOTE_H

#include "kernel/fault.h"

class FaultNote {
  public:
    explicit FaultNote(FaultReason reason);
    ~FaultNote();
    FaultNote(const FaultNote&) = delete;
    FaultNote& operator=(const FaultNote&) = delete;

    // Reports of the reason so far.
    int count() const;
    // What the build is expected to have reported: `checked` in the checked
    // build, none without the checks.
    static int expected(int checked) { return tick86::KERNEL_CHECKED ? checked : 0; }
};

#endif
