// The devices' give-backs (pc_interrupts.h): a list of the callers' own
// records, newest first, run by every way out before the lines go back.
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

PcGiveBack* give_backs = nullptr;

}  // namespace

void pc_add_give_back(PcGiveBack* entry) {
    const CriticalState saved = enter_critical();
    pc_give_backs_runner = pc_run_give_backs;
    entry->next = give_backs;
    give_backs = entry;
    exit_critical(saved);
}

void pc_remove_give_back(PcGiveBack* entry) {
    const CriticalState saved = enter_critical();
    for (PcGiveBack** link = &give_backs; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            break;
        }
    }
    exit_critical(saved);
}

void pc_run_give_backs() {
    const CriticalState saved = enter_critical();
    // Unlinked before it runs: a give-back that a way out interrupts (a
    // fault inside one) is not run a second time, and one may remove others.
    while (give_backs != nullptr) {
        PcGiveBack* entry = give_backs;
        give_backs = entry->next;
        entry->next = nullptr;
        entry->give_back(entry);
    }
    exit_critical(saved);
}
