// TUN mode against the fake tun2socks (its adapter exists while it runs)
// and the fake netsh that answers the adapter probe from it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns_commands.h"
#include "effects_fixture.h"
#include "hysteria2_manager.h"
#include "kelvor/fake_records.h"
#include "naive_proxy_manager.h"
#include "route_commands.h"
#include "tun2socks.h"
#include "tun2socks_commands.h"
#include "wintun_cleanup_command.h"

namespace effects_test {
namespace {

using kelvor::fakes::FakeRecord;
using kelvor::fakes::RecordsOf;
using Lines = std::vector<std::string>;

// The Hysteria2 adapter probe exactly as the fake netsh records it. Probe counts below are taken
// against this line.
const std::string kHy2Probe = "netsh interface show interface name=\"KELVOR_HY2\"";
// A scenario for the fake netsh: any "show interface" prints a not-registered message and exits 1,
// so every adapter probe fails and the adapter never looks present.
constexpr char kAdapterMissing[] =
    "netsh when \"show interface\" print \"An interface with this name is not registered with the "
    "router.\\r\\n\" exit 1\n";

// UTC microseconds since 1970, as the records date themselves.
uint64_t NowUs() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME splits a count of 100 ns ticks since 1601 into two 32-bit halves; this joins them
  // into one 64-bit count.
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Dividing by 10 gives microseconds, and subtracting the 1601-to-1970 gap moves the origin to
  // 1970. For example, 116444736000000000 ticks becomes 11644473600000000 µs, which gives 0.
  return ticks / 10 - 11644473600ull * 1000000ull;
}

// Only a "ProxyActive" value of exactly 1 counts as the system proxy being on.
bool ProxyOn() { return ReadUserDword(kMarkerKey, "ProxyActive") == 1u; }

// Counts the entries equal to line, so a test can require that a command ran exactly once or
// exactly N times.
std::size_t CountOf(const Lines& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// One engine to test: its adapter name and the part of the tun2socks command line that follows the
// quoted executable path.
struct TunCase {
  const RoutedEngine* engine;
  const char* adapter;
  const char* expected_command_line_tail;
};

TEST_F(EffectsTest, StartTunBringsTheAdapterUpWiresItAndStopTunUndoesItAll) {
  // The two cases differ in adapter name, local SOCKS port and log level.
  const TunCase cases[] = {
      {&kHysteria2Engine, "KELVOR_HY2",
       "\" -device \"tun://KELVOR_HY2\" -proxy \"socks5://127.0.0.1:10810\" -loglevel silent"},
      {&kNaiveProxyEngine, "KELVOR_NAIVE",
       "\" -device \"tun://KELVOR_NAIVE\" -proxy \"socks5://127.0.0.1:10812\" -loglevel info"},
  };
  for (const TunCase& c : cases) {
    SCOPED_TRACE(c.adapter);
    // Clearing the records makes records[0] this case's own tun2socks launch, with nothing left
    // from the previous case.
    std::filesystem::remove_all(records_);
    TestTunnel t(*c.engine, scratch_);
    // The server address comes back in the host route checked below and in the expected teardown.
    t->server_ip = "203.0.113.7";
    t->tun_dns = "9.9.9.9";
    StartTUN(*t);
    ASSERT_TRUE(t->tun_running);
    ASSERT_TRUE(t->tun2socks_process.Running());

    const std::vector<FakeRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].tool, "tun2socks");
    EXPECT_EQ(records[0].command_line, "\"" + t->tun2socks_exe + c.expected_command_line_tail);
    EXPECT_EQ(records[0].current_directory, t->exe_dir);
    EXPECT_EQ(records[0].pid, t->tun2socks_process.pid());

    // Probes until the adapter answers, then the routes, then its DNS.
    const Lines lines = CommandLines(records);
    // The adapter probe is rendered as the fake tool records it, so it can be compared with the
    // recorded lines.
    const std::string probe = AsToolSees(AdapterProbeCommand(c.adapter));
    // Index 0 is the tun2socks launch, so the scan starts at 1 and skips the run of probes. For
    // lines [tun2socks, probe, probe, route print], it stops at i = 3.
    std::size_t i = 1;
    while (i < lines.size() && lines[i] == probe) ++i;
    ASSERT_GE(i, 2u) << "no adapter probe";
    // The last probe is the one that ended the wait, so it must have succeeded.
    EXPECT_EQ(records[i - 1].exit_code, 0);
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i], "route print 0.0.0.0");
    const Lines dns = AsToolSees(SetTunDnsCommands(c.adapter, "9.9.9.9"));
    // The DNS setup must be the final three commands, after every route change.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), dns);
    EXPECT_EQ(CountOf(lines, AddSplitRouteCommand(0, t->tun_gateway)), 1u);
    EXPECT_EQ(CountOf(lines, "route add 203.0.113.7 mask 255.255.255.255 192.168.1.1 metric 1"), 1u);
    // A working TUN leaves the system proxy off.
    EXPECT_FALSE(ProxyOn());

    // The pid is saved now because StopTUN clears the process handle.
    const DWORD tun2socks_pid = t->tun2socks_process.pid();
    // Every command recorded after this index is one that StopTUN ran.
    const std::size_t before_stop = lines.size();
    StopTUN(*t);
    EXPECT_FALSE(t->tun_running);
    EXPECT_FALSE(t->tun2socks_process);
    EXPECT_FALSE(kelvor::fakes::WorldAdapterPresent(World(), c.adapter));
    const Lines after = ToolCommandLines();
    const Lines undo(after.begin() + static_cast<std::ptrdiff_t>(before_stop), after.end());
    // The expected undo is the routing teardown with no extra routes, followed by the DNS restore,
    // in that order.
    Lines expected = AsToolSees(TeardownRoutingCommands(t->tun_gateway, "203.0.113.7", {}));
    for (const std::string& line : AsToolSees(RestoreTunDnsCommands(c.adapter))) expected.push_back(line);
    EXPECT_EQ(undo, expected);
    // StopTUN also clears the server address.
    EXPECT_EQ(t->server_ip, "");
    // The tun2socks record was not amended with an exit of its own: it was ended.
    for (const FakeRecord& record : RecordsOf(Records(), "tun2socks")) {
      // A record with no exit code means the process was terminated rather than exiting on its
      // own.
      if (record.pid == tun2socks_pid) {
        EXPECT_FALSE(record.exit_code.has_value());
      }
    }
  }
}

// Every undo of this folder on a tunnel where nothing was applied: no
// command where there is nothing to undo, and a clean machine afterwards.
TEST_F(EffectsTest, StopTunWithNothingAppliedRunsNothing) {
  TestTunnel t(kHysteria2Engine, scratch_);
  StopTUN(*t);
  // A second stop on a tunnel that is already stopped must also run nothing.
  StopTUN(*t);
  EXPECT_EQ(ToolCommandLines(), Lines{});
  EXPECT_FALSE(t->tun_running);
  EXPECT_FALSE(t->tun2socks_process);
}

TEST_F(EffectsTest, WithoutTunAvailabilityHysteria2FallsBackToTheProxyAndNaiveProxyDoesNot) {
  {
    TestTunnel t(kHysteria2Engine, scratch_);
    t->tun_available = false;
    StartTUN(*t);
    EXPECT_FALSE(t->tun_running);
    EXPECT_TRUE(ProxyOn());
  }
  // The proxy marker is cleared between the two blocks, so the NaiveProxy check cannot see what
  // Hysteria2 set.
  ResetUserState();
  {
    TestTunnel t(kNaiveProxyEngine, scratch_);
    t->tun_available = false;
    StartTUN(*t);
    EXPECT_FALSE(t->tun_running);
    EXPECT_FALSE(ProxyOn());
  }
  // Neither fallback path started any tool.
  EXPECT_EQ(ToolCommandLines(), Lines{});
}

TEST_F(EffectsTest, Tun2socksThatExitsAtOnceLeavesNoHandleAndNoProbe) {
  // The fake tun2socks exits with code 3 as soon as it starts.
  Scenario("tun2socks exit 3\n");
  TestTunnel t(kHysteria2Engine, scratch_);
  // Taken just before the start, so the launch record's time can be compared with it.
  const uint64_t called_us = NowUs();
  StartTUN(*t);
  EXPECT_FALSE(t->tun_running);
  EXPECT_FALSE(t->tun2socks_process);
  EXPECT_TRUE(ProxyOn());
  const std::vector<FakeRecord> records = Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].tool, "tun2socks");
  EXPECT_EQ(records[0].exit_code, 3);
  // Only a fake that took most of the 500 ms pause just to start can still
  // be running at the exit test; the adapter wait then runs out instead.
  if (records.size() != 1) {
    // 300,000 µs is 300 ms. The 26 records are the launch plus the 25 probes of a wait that runs
    // out, as in the next test.
    EXPECT_GT(records[0].time_us - called_us, 300'000u) << "probed an adapter after tun2socks had ended";
    EXPECT_EQ(records.size(), 26u);
  }
}

TEST_F(EffectsTest, AnAdapterThatNeverAppearsEndsTun2socksAfterTwentyFiveProbes) {
  Scenario(kAdapterMissing);
  TestTunnel t(kHysteria2Engine, scratch_);
  StartTUN(*t);
  EXPECT_FALSE(t->tun_running);
  EXPECT_FALSE(t->tun2socks_process);
  const std::vector<FakeRecord> records = Records();
  const std::vector<FakeRecord> tun2socks = RecordsOf(records, "tun2socks");
  // One launch only: a missing adapter is not retried.
  ASSERT_EQ(tun2socks.size(), 1u);
  EXPECT_EQ(CountOf(CommandLines(records), kHy2Probe), 25u);
  EXPECT_EQ(records.size(), 26u);  // nothing of the routes
  // The adapter's removal is polled for up to 5 s rather than checked once.
  EXPECT_TRUE(PollUntil([&] { return !kelvor::fakes::WorldAdapterPresent(World(), "KELVOR_HY2"); },
                        std::chrono::seconds(5)));
  EXPECT_TRUE(ProxyOn());
}

TEST_F(EffectsTest, WaitForTunInterfaceCountsOnlyItsPauses) {
  TestTunnel t(kHysteria2Engine, scratch_);
  // A zero or negative budget returns false without a single probe.
  EXPECT_FALSE(WaitForTunInterface(*t, 0));
  EXPECT_FALSE(WaitForTunInterface(*t, -5));
  EXPECT_EQ(ToolCommandLines(), Lines{});

  // A budget of 600 allows exactly three probes, none of which is answered.
  EXPECT_FALSE(WaitForTunInterface(*t, 600));
  EXPECT_EQ(ToolCommandLines(), (Lines{kHy2Probe, kHy2Probe, kHy2Probe}));

  // From now on the fake netsh finds the adapter, so the next probe succeeds.
  kelvor::fakes::AddWorldAdapter(World(), "KELVOR_HY2", 0);
  EXPECT_TRUE(WaitForTunInterface(*t, 600));
  // The count rises from 3 to 4, so the wait succeeded on its first probe.
  EXPECT_EQ(CountOf(ToolCommandLines(), kHy2Probe), 4u);
}

TEST_F(EffectsTest, OrphanWintunCleanupRunsTheFixedPowerShellLine) {
  TestTunnel t(kHysteria2Engine, scratch_);
  ::testing::internal::CaptureStdout();
  CleanupOrphanWintunDevices(*t);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ToolCommandLines(), Lines{OrphanWintunCleanupCommand()});
  EXPECT_NE(out.find("KELVOR Hysteria2: orphan wintun cleanup exit=0\n"), std::string::npos) << out;

  // The fake PowerShell now exits 5, and that code must show up in the log line.
  Scenario("powershell exit 5\n");
  ::testing::internal::CaptureStdout();
  CleanupOrphanWintunDevices(*t);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("orphan wintun cleanup exit=5\n"), std::string::npos);
}

}  // namespace
}  // namespace effects_test
