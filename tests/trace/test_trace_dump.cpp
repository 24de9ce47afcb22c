// The hosted port's dump of the trace: on demand from a running task, and
// by the end of the scheduler into a file named beforehand.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/trace.h"
#include "port/hosted_linux/hosted_trace.h"
#include "tests/kernel/running_scenario.h"

namespace {

class TraceDump : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        on_demand = temporary("on-demand");
        at_stop = temporary("at-stop");
    }
    void TearDown() override {
        // The name is withdrawn before anything else, so that a later test's scheduler does not
        // write its trace to this test's path.
        hosted_trace_dump_at_stop(nullptr);
        unlink(on_demand.c_str());
        unlink(at_stop.c_str());
        RunningScenario::TearDown();
    }
    static std::string temporary(const char* what) {
        // The process id keeps test processes that run side by side from writing to each other's
        // files.
        return ::testing::TempDir() + "tick86-trace-" + what + "-" + std::to_string(getpid());
    }

  public:
    // Static and public because dumping_task is a plain function outside the class and needs the
    // path.
    static std::string on_demand;
    static std::string at_stop;
};

std::string TraceDump::on_demand;
std::string TraceDump::at_stop;

struct DumpFile {
    bool read;
    TraceDumpHeader header;
    std::vector<TraceRecord> records;
};

// `read` stays false when the file is missing or shorter than a header. A partial record at the
// end is dropped without notice, so callers compare the number of records with records_kept.
DumpFile read_dump(const std::string& path) {
    DumpFile dump = {false, {}, {}};
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return dump;
    }
    dump.read = fread(&dump.header, sizeof dump.header, 1, file) == 1;
    TraceRecord record;
    while (fread(&record, sizeof record, 1, file) == 1) {
        dump.records.push_back(record);
    }
    fclose(file);
    return dump;
}

bool dumped_on_demand = false;
uint32_t written_at_demand = 0;

void dumping_task(void*) {
    trace_event(TraceEvent::queue_send, 9, 0, 1234, 0, 0);
    // Taken between the marker 1234 and the dump, so the header's count must equal it and 1234
    // must be the last record in the file.
    written_at_demand = trace_records_written();
    dumped_on_demand = hosted_trace_dump(TraceDump::on_demand.c_str());
    // After the dump: only the file written at the end holds this one.
    trace_event(TraceEvent::queue_send, 9, 0, 5678, 0, 0);
    end_scenario();
}

TEST_F(TraceDump, ATaskDumpsWhatIsKeptSoFarAndTheEndDumpsEverything) {
    hosted_trace_dump_at_stop(at_stop.c_str());
    spawn(dumping_task, "dumper", 3);
    scheduler_start();
    ASSERT_TRUE(dumped_on_demand);

    const DumpFile early = read_dump(on_demand);
    ASSERT_TRUE(early.read);
    EXPECT_EQ(memcmp(early.header.magic, "TICK86TR", 8), 0);
    EXPECT_EQ(early.header.records_written, written_at_demand);
    ASSERT_EQ(early.records.size(), early.header.records_kept);
    ASSERT_FALSE(early.records.empty());
    EXPECT_EQ(early.records.back().a, 1234);

    const DumpFile late = read_dump(at_stop);
    ASSERT_TRUE(late.read);
    EXPECT_EQ(late.header.records_written, trace_records_written());
    ASSERT_EQ(late.records.size(), late.header.records_kept);
    // This holds only while the ring has room: once it is full, both files would hold the same
    // number of records.
    EXPECT_GT(late.records.size(), early.records.size());
    bool found = false;
    // The whole file is searched because other records may follow 5678 before the scheduler ends.
    for (const TraceRecord& record : late.records) {
        found = found ||
                (record.event == static_cast<uint8_t>(TraceEvent::queue_send) && record.a == 5678);
    }
    EXPECT_TRUE(found);
}

TEST_F(TraceDump, ADumpToAPathThatCannotBeWrittenSaysSo) {
    EXPECT_FALSE(hosted_trace_dump("/nonexistent-folder/trace.bin"));
}

TEST_F(TraceDump, WithNoFileNamedTheEndWritesNone) {
    spawn(dumping_task, "dumper", 3);
    scheduler_start();
    // Tests in one process share this path, so the check relies on TearDown having removed the
    // file an earlier test left.
    EXPECT_NE(access(at_stop.c_str(), F_OK), 0);
}

}  // namespace
