// The trace ring: order, wrap, the dump's layout, and what each record
// takes from the kernel's clock.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "kernel/trace.h"
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/port.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class TraceRing : public KernelTest {};

// Records whose `a` is their sequence number, so order can be checked.
void record_numbered(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // The number wraps after 65535, and numbers() narrows in the same way, so expected and
        // recorded sequences still agree on long runs.
        const auto n = static_cast<uint16_t>(first + i);
        trace_event(TraceEvent::queue_send, 7, 3, n, static_cast<uint16_t>(n ^ 0x5A5A), 0);
    }
}

std::vector<uint16_t> kept_sequence() {
    std::vector<uint16_t> sequence;
    // Index 0 is the oldest record still kept, not the first ever written; the two differ once the
    // ring has wrapped.
    for (uint16_t i = 0; i < trace_records_kept(); ++i) {
        sequence.push_back(trace_record_at(i)->a);
    }
    return sequence;
}

std::vector<uint16_t> numbers(uint32_t first, uint32_t count) {
    std::vector<uint16_t> sequence;
    for (uint32_t i = 0; i < count; ++i) {
        sequence.push_back(static_cast<uint16_t>(first + i));
    }
    return sequence;
}

// The sink for trace_write_dump, with the vector passed through `context`. It appends, so the
// result is the same whether the dump comes in one piece or several.
void append_to_vector(const void* bytes, uint32_t count, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), b, b + count);
}

std::vector<uint8_t> dump_bytes() {
    std::vector<uint8_t> bytes;
    trace_write_dump(append_to_vector, &bytes);
    return bytes;
}

TEST_F(TraceRing, KeepsEveryRecordInOrderUntilFull) {
    EXPECT_EQ(trace_records_kept(), 0);
    record_numbered(0, 10);
    EXPECT_EQ(trace_records_written(), 10u);
    EXPECT_EQ(kept_sequence(), numbers(0, 10));
    const TraceRecord* first = trace_record_at(0);
    EXPECT_EQ(first->event, static_cast<uint8_t>(TraceEvent::queue_send));
    EXPECT_EQ(first->detail, 7);
    EXPECT_EQ(first->task, 3);
    // Record 0 carries 0 ^ 0x5A5A in `b`, which shows that `a` and `b` are stored separately.
    EXPECT_EQ(first->b, 0x5A5A);
}

// Filled exactly, filled and overrun by a few, and overrun by more than
// a whole ring: the newest PORT_TRACE_RECORDS are kept, oldest first.
TEST_F(TraceRing, AFullRingWrapsKeepingTheNewestInOrder) {
    const uint32_t cases[] = {PORT_TRACE_RECORDS, PORT_TRACE_RECORDS + 5u,
                              3u * PORT_TRACE_RECORDS + 17u};
    for (uint32_t total : cases) {
        SCOPED_TRACE(total);
        // The cases share one fixture, so without this reset the written count would add up from
        // case to case.
        trace_reset();
        record_numbered(0, total);
        EXPECT_EQ(trace_records_written(), total);
        ASSERT_EQ(trace_records_kept(), PORT_TRACE_RECORDS);
        // With 5 records too many, numbers 0 to 4 are overwritten and the sequence starts at 5.
        EXPECT_EQ(kept_sequence(), numbers(total - PORT_TRACE_RECORDS, PORT_TRACE_RECORDS));
    }
}

TEST_F(TraceRing, TheDumpHoldsTheHeaderThenTheRecordsOldestFirstAcrossTheWrap) {
    const uint32_t total = PORT_TRACE_RECORDS + 100u;
    // Numbering from 1000 tells a record's number apart from its position. The 100 extra records
    // overwrite 1000 to 1099, so the oldest one dumped is 1100.
    record_numbered(1000, total);
    const std::vector<uint8_t> bytes = dump_bytes();
    // The size is checked before any copying, since the reads below go by fixed offsets and would
    // otherwise run past the end.
    ASSERT_EQ(bytes.size(), sizeof(TraceDumpHeader) + PORT_TRACE_RECORDS * sizeof(TraceRecord));
    TraceDumpHeader header;
    memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(memcmp(header.magic, "TICK86TR", 8), 0);
    EXPECT_EQ(header.version, TRACE_DUMP_VERSION);
    EXPECT_EQ(header.record_bytes, sizeof(TraceRecord));
    EXPECT_EQ(header.clocks_per_tick, PORT_TRACE_CLOCKS_PER_TICK);
    EXPECT_EQ(header.ticks_per_second, TICKS_PER_SECOND);
    EXPECT_EQ(header.records_written, total);
    EXPECT_EQ(header.records_kept, PORT_TRACE_RECORDS);
    std::vector<uint16_t> sequence;
    for (uint32_t i = 0; i < PORT_TRACE_RECORDS; ++i) {
        TraceRecord record;
        // Copied out rather than read through a cast pointer, because bytes in the vector need not
        // be aligned for a TraceRecord.
        memcpy(&record, bytes.data() + sizeof header + i * sizeof record, sizeof record);
        sequence.push_back(record.a);
    }
    EXPECT_EQ(sequence, numbers(1000 + 100, PORT_TRACE_RECORDS));
}

TEST_F(TraceRing, AnEmptyTraceDumpsOnlyItsHeader) {
    const std::vector<uint8_t> bytes = dump_bytes();
    ASSERT_EQ(bytes.size(), sizeof(TraceDumpHeader));
    TraceDumpHeader header;
    memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.records_written, 0u);
    EXPECT_EQ(header.records_kept, 0u);
}

TEST_F(TraceRing, EachRecordCarriesTheTickItsWrapCountAndAClockWithinTheTick) {
    // The clock globals are set by hand with no scheduler running, so the record's tick and wrap
    // have exact expected values.
    tick_count = 0x1234;
    tick_wrap_count = 3;
    record_numbered(0, 1);
    const TraceRecord* record = trace_record_at(0);
    EXPECT_EQ(record->tick, 0x1234);
    EXPECT_EQ(record->wrap, 3);
    EXPECT_LT(record->subtick, PORT_TRACE_CLOCKS_PER_TICK);
}

TEST_F(TraceRing, RecordingLeavesTheInterruptStateAsItFoundIt) {
    const CriticalState outer = enter_critical();
    record_numbered(0, 1);
    // enter_critical returns the state it found, and 0 means interrupts were already disabled.
    // This inner call needs no exit of its own, because restoring `outer` puts back the state from
    // before both.
    EXPECT_EQ(enter_critical(), 0) << "still disabled inside a critical section";
    exit_critical(outer);
    record_numbered(1, 1);
    const CriticalState now = enter_critical();
    // A nonzero state shows that neither the outer exit nor the second record left interrupts
    // disabled.
    EXPECT_NE(now, 0) << "enabled again after a record made with them enabled";
    exit_critical(now);
}

// Injection counts the places where code enables interrupts; a record
// made with interrupts enabled must not add one, or a traced build would
// offer different places than an untraced one.
TEST_F(TraceRing, ARecordMadeWithInterruptsEnabledIsNoEnablingPoint) {
    // Compared as a difference, because the fixture's own setup may already have passed enabling
    // points.
    const uint32_t before = hosted_enable_points();
    record_numbered(0, 3);
    EXPECT_EQ(hosted_enable_points(), before);
    // The contrast case: one ordinary enter and exit adds exactly one, so the unchanged count
    // above is not just a counter that never moves.
    exit_critical(enter_critical());
    EXPECT_EQ(hosted_enable_points(), before + 1) << "an ordinary critical section is one";
}

}  // namespace
