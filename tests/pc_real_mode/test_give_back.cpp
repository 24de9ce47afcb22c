// The devices' give-backs: run by every way out before the lines go back,
// newest first, each once, with interrupts disabled; a removed one never.
#include <string>

#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_port.h"

namespace {

// Collects the device names in the order their give-backs ran, so one string checks order and
// count together.
std::string ran;
bool disabled_each_time = true;

// The entry must stay the first member: note() gets a pointer to it and casts that back to the
// Device around it.
struct Device {
    PcGiveBack entry;
    char name;
};

// Once one call has found interrupts enabled the flag stays false, whatever later calls find.
void note(PcGiveBack* self) {
    ran += reinterpret_cast<Device*>(self)->name;
    disabled_each_time = disabled_each_time && !simulated_pc.interrupts_enabled;
}

uint16_t quiet_handler(void*) { return 0; }

class GiveBackTest : public PcPortTest {
  protected:
    Device a{{note, nullptr}, 'a'};
    Device b{{note, nullptr}, 'b'};
    Device c{{note, nullptr}, 'c'};

    void SetUp() override {
        PcPortTest::SetUp();
        ran.clear();
        disabled_each_time = true;
    }
    // Runs whatever is still registered, so that no entry inside this fixture stays on the list
    // after the fixture is gone.
    void TearDown() override { pc_detach_all_interrupts(); }
};

TEST_F(GiveBackTest, AWayOutRunsThemNewestFirstOnceBeforeTheLinesGoBack) {
    pc_add_give_back(&a.entry);
    pc_add_give_back(&b.entry);
    pc_add_give_back(&c.entry);
    // Taking out the middle one of three leaves c and a, hence "ca".
    pc_remove_give_back(&b.entry);
    ASSERT_TRUE(pc_attach_interrupt(5, quiet_handler, nullptr));
    simulated_pc.log.clear();
    port_restore_pc();
    EXPECT_EQ(ran, "ca");
    EXPECT_TRUE(disabled_each_time);
    EXPECT_EQ(simulated_pc.log.front(), op_event(PcOp::disable));
    port_restore_pc();
    EXPECT_EQ(ran, "ca") << "a second way out ran them again";
}

TEST_F(GiveBackTest, RemovingOneNotRegisteredChangesNothing) {
    pc_add_give_back(&a.entry);
    pc_remove_give_back(&b.entry);
    pc_detach_all_interrupts();
    EXPECT_EQ(ran, "a");
}

}  // namespace
