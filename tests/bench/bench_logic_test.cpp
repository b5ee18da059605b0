// The benchmark's own reasoning, without processes: which records belong to
// a timed stretch, how many cmd.exe runs they make, which pauses they imply,
// and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_options.h"
#include "command_census.h"
#include "floor_model.h"

namespace kelvor::bench {
namespace {

using fakes::FakeRecord;

constexpr std::uint32_t kKelvorPid = 100;

FakeRecord Record(std::uint64_t sequence, std::uint64_t time_us, const char* tool, std::uint32_t parent,
               const char* command_line = "") {
  FakeRecord r;
  r.sequence = sequence;
  r.time_us = time_us;
  r.tool = tool;
  r.parent_pid = parent;
  r.command_line = command_line;
  return r;
}

// A start as the fakes record it: the handler's flush, the worker's flush,
// the Wintun clean-up, the engine, two port probes (three tools each), the
// tun2socks, one failed and one good adapter probe, the gateway query (two
// tools) and the adapter's address; then a record after the event.
std::vector<FakeRecord> StartRecords() {
  return {
      Record(1, 100, "netsh", 7, "netsh advfirewall reset"),  // start-up cleanup, before the call
      Record(2, 1000, "ipconfig", 11, "ipconfig /flushdns"),
      Record(3, 1100, "ipconfig", 12, "ipconfig /flushdns"),
      Record(4, 1200, "powershell", 13, "powershell.exe -NoProfile ..."),
      Record(5, 1300, "hysteria2", kKelvorPid, "hysteria2.exe client -c config.yaml"),
      Record(6, 2800, "netstat", 14, "netstat -an"),
      Record(7, 2810, "findstr", 14, "findstr \"127.0.0.1:10810\""),
      Record(8, 2820, "findstr", 14, "findstr LISTENING"),
      Record(9, 3100, "netstat", 15, "netstat -an"),
      Record(10, 3110, "findstr", 15, "findstr \"127.0.0.1:10810\""),
      Record(11, 3120, "findstr", 15, "findstr LISTENING"),
      Record(12, 3200, "tun2socks", kKelvorPid, "tun2socks.exe -device \"tun://KELVOR_HY2\""),
      Record(13, 3700, "netsh", 16, "netsh interface show interface name=\"KELVOR_HY2\"  "),
      Record(14, 3900, "netsh", 17, "netsh interface show interface name=\"KELVOR_HY2\"  "),
      Record(15, 4000, "route", 18, "route print 0.0.0.0"),
      Record(16, 4010, "findstr", 18, "findstr /R \"^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0\""),
      Record(17, 4500, "netsh", 19, "netsh interface ip set address name=\"KELVOR_HY2\" static"),
      Record(18, 9000, "netsh", 20, "netsh interface ipv4 set dns"),  // after the event
  };
}

TEST(CommandCensusTest, CountsTheCmdRunsAndStepsOfTheWindowOnly) {
  const CommandCensus census = CountCommands(StartRecords(), RecordWindow{1, 5000});
  EXPECT_EQ(census.commands, 9);
  EXPECT_EQ(census.tool_runs, 14);
  EXPECT_EQ(census.port_probes, 2);
  EXPECT_EQ(census.adapter_probes, 2);
  EXPECT_TRUE(census.engine_launched);
  EXPECT_TRUE(census.tun2socks_launched);
  EXPECT_TRUE(census.adapter_address_set);
  EXPECT_EQ(LastSequence(StartRecords()), 18u);
}

TEST(CommandCensusTest, AStretchWithoutEngineOrAdapterHasNoFixedPause) {
  // The reply's window holds only the handler's flush.
  const CommandCensus reply = CountCommands(StartRecords(), RecordWindow{1, 1050});
  EXPECT_EQ(reply.commands, 1);
  EXPECT_FALSE(reply.engine_launched);
  EXPECT_EQ(FixedWaitsMs(reply), 0);
}

TEST(CommandCensusTest, NeighbouringRunsWithoutAKnownParentCountOnceEach) {
  const std::vector<FakeRecord> records = {Record(1, 10, "route", 0), Record(2, 20, "route", 0),
                                           Record(3, 30, "ipconfig", 0)};
  EXPECT_EQ(CountCommands(records, RecordWindow{0, 100}).commands, 3);
}

TEST(FloorModelTest, PausesFollowTheStepsSeenAndTheProbeTriesButTheLast) {
  const CommandCensus census = CountCommands(StartRecords(), RecordWindow{1, 5000});
  // Launch 1500, one port-try pause, tun2socks's 500, one adapter-probe
  // pause, and the 500 + 300 around the adapter's address.
  EXPECT_EQ(FixedWaitsMs(census), 1500 + 300 + 500 + 200 + 800);
  const Floor floor = FloorOf(census, 250);
  EXPECT_EQ(floor.commands_ms, 9 * 250);
  EXPECT_EQ(floor.total_ms(), 3300 + 2250);
}

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool valid;
  int idle_seconds;
  int commands;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class BenchOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(BenchOptionsTest, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  std::string error;
  const std::optional<BenchOptions> options = ParseBenchOptions(c.arguments, error);
  ASSERT_EQ(options.has_value(), c.valid) << error;
  if (!c.valid) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(options->idle_seconds, c.idle_seconds);
  EXPECT_EQ(options->calibration_commands, c.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchOptionsTest,
    ::testing::Values(OptionsCase{"defaults", {}, true, 60, 20},
                      OptionsCase{"both_separate", {"--idle-seconds", "3", "--commands", "5"}, true, 3, 5},
                      OptionsCase{"with_equals", {"--idle-seconds=7"}, true, 7, 20},
                      OptionsCase{"last_wins", {"--commands", "4", "--commands=9"}, true, 60, 9},
                      OptionsCase{"unknown", {"--idle", "3"}, false, 0, 0},
                      OptionsCase{"missing_value", {"--idle-seconds"}, false, 0, 0},
                      OptionsCase{"zero", {"--idle-seconds", "0"}, false, 0, 0},
                      OptionsCase{"too_many", {"--commands", "1001"}, false, 0, 0},
                      OptionsCase{"not_a_number", {"--commands", "5s"}, false, 0, 0},
                      OptionsCase{"negative", {"--idle-seconds=-1"}, false, 0, 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::bench
