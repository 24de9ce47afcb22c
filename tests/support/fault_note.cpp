/*
 * The handler is a plain function, so the chosen reason and the count sit in file-level variables,
 * and only one FaultNote may live at a time.
 */
#include "tests/support/fault_note.h"

namespace {

FaultReason noted_reason = FaultReason::stack_overflow;
int noted = 0;

void note(const KernelFault* fault) {
    if (fault->reason != noted_reason) {
        kernel_fault_default(fault);
    }
    ++noted;
}

}  // namespace

FaultNote::FaultNote(FaultReason reason) {
    noted_reason = reason;
    noted = 0;
    kernel_set_fault_handler(note);
}

FaultNote::~FaultNote() { kernel_set_fault_handler(nullptr); }

int FaultNote::count() const { return noted; }
