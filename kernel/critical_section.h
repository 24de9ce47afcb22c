// A critical section that lasts to the end of its scope: entered where the
// guard is made, left by whichever return ends the scope, so that no path
// of a function with early returns can leave interrupts disabled.
//
// Where a section spans a switch (the task blocks inside it and resumes
// still inside it, as on the queues' blocking paths), the enter and the
// exit around the switch stay explicit, with a word where they stand.
#ifndef TICK86_KERNEL_CRITICAL_SECTION_H
#define TICK86_KERNEL_CRITICAL_SECTION_H

#include "port/port.h"

namespace tick86::kernel {

class CriticalSection {
  public:
    CriticalSection() : saved_(enter_critical()) {}
    ~CriticalSection() { exit_critical(saved_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // The interrupt state found on entry, for a step inside the section that
    // leaves it and enters it again across a switch before the scope ends.
    CriticalState saved() const { return saved_; }

  private:
    const CriticalState saved_;
};

}  // namespace tick86::kernel

#endif
