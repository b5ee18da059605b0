// The benchmark's own reasoning, without processes: which records belong to
// a timed stretch, how many cmd.exe runs they make, which pauses they imply,
// what the stretches are meant to run, what Linux says of a process, the
// spreads, and the command line.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_result.h"
#include "command_census.h"
#include "engine_floors.h"
#include "floor_model.h"
#include "linux_proc.h"
#include "prescribed_counts.h"
#include "report_table.h"
#include "openvpn_pauses.h"
#include "singbox_pauses.h"
#include "trust_tunnel_pauses.h"
#include "wireguard_pauses.h"
#include "spread.h"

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

// The engines whose launch the launch pause follows (Hysteria2's and
// NaiveProxy's, through the routed worker) or that are prescribed as
// launched (TrustTunnel's); the others' launches are not steps here.
TEST(CommandCensusTest, TheRoutedEnginesAndTrustTunnelCountAsAnEngineLaunch) {
  struct Case {
    const char* tool;
    bool launched;
  };
  for (const Case& c : {Case{"hysteria2", true}, Case{"naive", true}, Case{"trusttunnel_client", true},
                        Case{"openvpn", false}, Case{"sing-box", false}, Case{"tun2socks", false}}) {
    std::vector<FakeRecord> records = StartRecords();
    records[4] = Record(5, 1300, c.tool, kKelvorPid, "engine");
    const CommandCensus census = CountCommands(records, RecordWindow{1, 5000});
    EXPECT_EQ(census.engine_launched, c.launched) << c.tool;
    // Started by KELVOR itself, not through cmd.exe: never a command.
    EXPECT_EQ(census.commands, 9) << c.tool;
  }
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

TEST(CommandCensusTest, ToolsKelvorStartsItselfAreDirectRunsNotCommands) {
  // The gateway's netsh (parent KELVOR) between two cmd.exe commands.
  const std::vector<FakeRecord> records = {
      Record(1, 10, "ipconfig", 21, "ipconfig /flushdns"),
      Record(2, 20, "kelgw-gateway", kKelvorPid, "kelgw-gateway.exe --config kelgw_daemon.json"),
      Record(3, 30, "netsh", kKelvorPid, "netsh advfirewall firewall add rule name=\"KELVOR Home Gateway\""),
      Record(4, 40, "netsh", kKelvorPid, "netsh advfirewall firewall delete rule name=\"KELVOR Home Gateway\""),
      Record(5, 50, "route", 22, "route print 0.0.0.0"),
      Record(6, 60, "findstr", 22, "findstr 0.0.0.0"),
  };
  const CommandCensus census = CountCommands(records, RecordWindow{0, 100, kKelvorPid});
  EXPECT_EQ(census.direct_runs, 2);
  EXPECT_EQ(census.commands, 2);
  EXPECT_EQ(census.tool_runs, 3);
  // Without KELVOR's pid every Windows tool is taken for a command.
  const CommandCensus unknown = CountCommands(records, RecordWindow{0, 100});
  EXPECT_EQ(unknown.direct_runs, 0);
  EXPECT_EQ(unknown.commands, 3);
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

TEST(PrescribedCountsTest, TheFloorOfAConnectionComesFromWhatItIsMeantToRun) {
  // Commands of the main road: the two flushes, the Wintun clean-up, one
  // port probe, one adapter query, the gateway query, the address, weak
  // host, the server route's delete and add, four /1 route commands, one
  // excluded route and three DNS commands.
  const CommandCensus start = PrescribedStartToConnected(ConnectionShape{1});
  EXPECT_EQ(start.commands, 18);
  EXPECT_EQ(FixedWaitsMs(start), 1500 + 500 + 500 + 300);
  EXPECT_EQ(PrescribedStartReply().commands, 1);
  EXPECT_EQ(FixedWaitsMs(PrescribedStartReply()), 0);
  // Teardown: two /1 routes, the server route, the excluded route, two DNS
  // resets and two flushes.
  EXPECT_EQ(PrescribedStop(ConnectionShape{1}).commands, 8);
  EXPECT_EQ(PrescribedStop(ConnectionShape{3}).commands, 10);
  EXPECT_EQ(PrescribedStartToConnected(ConnectionShape{0}).commands, 17);
}

TEST(PrescribedCountsTest, EveryCountThatDiffersFromWhatIsPrescribedIsNamed) {
  const CommandCensus prescribed = PrescribedStartToConnected(ConnectionShape{1});
  EXPECT_TRUE(CensusDifferences(prescribed, prescribed).empty());
  CommandCensus recorded = prescribed;
  recorded.tool_runs = 40;  // pipelines are not prescribed
  EXPECT_TRUE(CensusDifferences(prescribed, recorded).empty());
  recorded.commands = 19;
  recorded.adapter_probes = 2;
  recorded.tun2socks_launched = false;
  EXPECT_THAT(CensusDifferences(prescribed, recorded),
              ::testing::ElementsAre("commands 19, prescribed 18", "adapter probes 2, prescribed 1",
                                     "tun2socks launch missing, prescribed yes"));
  // The floor stays what is prescribed, whatever the records say.
  EXPECT_EQ(FloorOf(prescribed, 100).total_ms(), 2800 + 1800);
  recorded = prescribed;
  recorded.direct_runs = 1;
  EXPECT_THAT(CensusDifferences(prescribed, recorded), ::testing::ElementsAre("direct runs 1, prescribed 0"));
}

TEST(PrescribedCountsTest, OpenVpnRunsItsFlushesAndTheWintunCleanUpAndTheGatewayOneNetshEach) {
  // The reply's flush, the worker's flush, the Wintun clean-up; no route,
  // DNS or tun2socks step (openvpn.exe sets up its own), no launch pause.
  const CommandCensus start = PrescribedOpenVpnStartToConnected();
  EXPECT_EQ(start.commands, 3);
  EXPECT_EQ(start.direct_runs, 0);
  EXPECT_EQ(FixedWaitsMs(start), 0);
  EXPECT_EQ(PrescribedOpenVpnStop().commands, 1);
  for (const CommandCensus& gateway : {PrescribedGatewayStart(), PrescribedGatewayStop()}) {
    EXPECT_EQ(gateway.commands, 0);
    EXPECT_EQ(gateway.direct_runs, 1);
  }
}

// A TrustTunnel start as the fakes record it: the two split-route
// deletions and the flush, each through its own cmd.exe, the Wintun
// clean-up's PowerShell and the engine started by KELVOR itself.
std::vector<FakeRecord> TrustTunnelStartRecords() {
  return {
      Record(1, 100, "powershell", kKelvorPid, "powershell.exe -NoProfile ..."),
      Record(2, 200, "route", 21, "route delete 0.0.0.0 mask 128.0.0.0"),
      Record(3, 300, "route", 22, "route delete 128.0.0.0 mask 128.0.0.0"),
      Record(4, 400, "ipconfig", 23, "ipconfig /flushdns"),
      Record(5, 500, "trusttunnel_client", kKelvorPid, "trusttunnel_client.exe --config \"config.toml\""),
  };
}

TEST(PrescribedCountsTest, TrustTunnelRecordsMatchItsPrescriptionAndABypassRouteShowsAsADifference) {
  const CommandCensus start = PrescribedTrustTunnelStart();
  EXPECT_EQ(start.commands, 3);
  EXPECT_EQ(start.direct_runs, 1);
  EXPECT_TRUE(start.engine_launched);
  EXPECT_EQ(PrescribedTrustTunnelStop().commands, 3);
  EXPECT_EQ(PrescribedTrustTunnelStop().direct_runs, 0);

  std::vector<FakeRecord> records = TrustTunnelStartRecords();
  EXPECT_THAT(CensusDifferences(start, CountCommands(records, RecordWindow{0, 1000, kKelvorPid})),
              ::testing::IsEmpty());
  // An endpoint's bypass route the benchmark's configuration does not ask
  // for, and no engine: both named.
  records.back() = Record(5, 500, "route", 24, "route add 203.0.113.5 mask 255.255.255.255 192.168.1.1 metric 1");
  EXPECT_THAT(CensusDifferences(start, CountCommands(records, RecordWindow{0, 1000, kKelvorPid})),
              ::testing::ElementsAre("commands 4, prescribed 3", "engine launch missing, prescribed yes"));
}

TEST(ReportTableTest, AnEngineRowNamesAMissingLaunchBesideItsCommandCounts) {
  BenchResult result;
  result.repetitions.resize(1);
  EngineRows rows{"TrustTunnel", "start -> state 2", "stop -> state 0", std::vector<EngineRepetition>(1)};
  Stretch& start = rows.repetitions[0].start_to_connected;
  start.prescribed = PrescribedTrustTunnelStart();
  start.recorded = CountCommands(TrustTunnelStartRecords(), RecordWindow{0, 1000, kKelvorPid});
  // The engine's own steps beside the Windows tools are not compared.
  start.recorded.tool_runs = 9;
  rows.repetitions[0].stop_to_disconnected.prescribed = PrescribedTrustTunnelStop();
  rows.repetitions[0].stop_to_disconnected.recorded = PrescribedTrustTunnelStop();
  result.engines.push_back(rows);
  EXPECT_THAT(FormatReport(result), ::testing::HasSubstr(std::string(kNoDifferenceLine) + "\n"));

  result.engines[0].repetitions[0].start_to_connected.recorded.engine_launched = false;
  const std::string report = FormatReport(result);
  EXPECT_THAT(report, ::testing::HasSubstr("recorded vs prescribed: TrustTunnel repetition 1, start -> state 2: "
                                           "engine launch missing, prescribed yes\n"));
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr(kNoDifferenceLine)));
}

TEST(LinuxProcTest, RunTimeCountsEachThreadsGrowthAndTheWholeOfANewThread) {
  EXPECT_EQ(ParseSchedstat("1234567 890 12\n"), std::optional<std::uint64_t>(1234567));
  for (const char* bad : {"", "x 1 2", "-5 1 2", "\n"}) EXPECT_FALSE(ParseSchedstat(bad).has_value()) << bad;

  const std::map<int, std::uint64_t> before = {{10, 5'000'000}, {11, 1'000'000}, {12, 9'000'000}};
  // 10 ran 2.5 ms, 11 did not run, 12 ended, 13 was born and ran 0.75 ms.
  const std::map<int, std::uint64_t> after = {{10, 7'500'000}, {11, 1'000'000}, {13, 750'000}};
  EXPECT_DOUBLE_EQ(RunTimeMsBetween(before, after), 3.25);
  EXPECT_DOUBLE_EQ(RunTimeMsBetween(after, after), 0.0);
}

// An engine row of the routed worker (NaiveProxy) compares every step as
// Hysteria2's rows do; another engine's row only its Windows tools and
// launch, since its own steps are not prescribed.
TEST(ReportTableTest, ARoutedEngineRowNamesEveryStepThatDiffers) {
  struct Case {
    bool routed_steps;
    bool named;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    BenchResult result;
    result.repetitions.resize(1);
    EngineRows rows{"NaiveProxy", "start -> CONNECTED", "stop -> DISCONNECTED", std::vector<EngineRepetition>(1),
                    c.routed_steps};
    Stretch& start = rows.repetitions[0].start_to_connected;
    start.prescribed = PrescribedStartToConnected(ConnectionShape{1});
    start.recorded = start.prescribed;
    start.recorded.adapter_probes = 2;
    start.recorded.tun2socks_launched = false;
    rows.repetitions[0].stop_to_disconnected.prescribed = PrescribedStop(ConnectionShape{1});
    rows.repetitions[0].stop_to_disconnected.recorded = PrescribedStop(ConnectionShape{1});
    result.engines.push_back(rows);
    const std::string report = FormatReport(result);
    const std::string line = "recorded vs prescribed: NaiveProxy repetition 1, start -> CONNECTED: adapter probes 2, "
                             "prescribed 1; tun2socks launch missing, prescribed yes\n";
    EXPECT_EQ(report.find(line) != std::string::npos, c.named) << report;
    EXPECT_EQ(report.find(std::string(kNoDifferenceLine) + "\n") != std::string::npos, !c.named) << report;
  }
}

TEST(LinuxProcTest, ReadsCpuThreadsAndResidentSetFromAStatLine) {
  // A command name with a blank and a parenthesis, as Wine may set it.
  const std::string line =
      "4242 (KELVOR.exe (x)) S 1 4242 4242 0 -1 4194560 5000 0 0 0 "
      "731 269 0 0 20 0 17 0 123456 300000000 6400 18446744073709551615";
  const std::optional<LinuxProcSample> s = ParseProcStat(line);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->cpu_ms, (731 + 269) * 10.0);
  EXPECT_EQ(s->threads, 17);
  EXPECT_EQ(s->rss_bytes, 6400 * 4096);
  for (const char* bad : {"", "4242 KELVOR.exe S 1", "4242 (KELVOR.exe) S 1 2 3",
                          "4242 (KELVOR.exe) S 1 4242 4242 0 -1 0 0 0 0 0 x y 0 0 20 0 17 0 1 2 3 4"}) {
    EXPECT_FALSE(ParseProcStat(bad).has_value()) << bad;
  }
}

TEST(LinuxProcTest, FindsTheOneProcessWhoseCommandLineHoldsBothTexts) {
  const std::filesystem::path proc = std::filesystem::temp_directory_path() / "kelvor-bench-proc";
  std::filesystem::remove_all(proc);
  const auto process = [&](const char* pid, const std::string& cmdline) {
    std::filesystem::create_directories(proc / pid);
    std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
  };
  process("12", std::string("Z:\\t\\bench-7-0\\KELVOR\\KELVOR.exe") + '\0');
  process("13", std::string("Z:\\t\\bench-7-0\\KELVOR\\hysteria2.exe") + '\0' + "client");
  process("14", "Z:\\t\\bench-8-0\\KELVOR\\KELVOR.exe");
  std::filesystem::create_directories(proc / "self");
  EXPECT_EQ(FindLinuxPid("bench-7-0", "kelvor.exe", proc), std::optional<int>(12));
  EXPECT_EQ(FindLinuxPid("bench-9-0", "KELVOR.exe", proc), std::nullopt);
  // Two matches name no process.
  EXPECT_EQ(FindLinuxPid("\\KELVOR\\", "KELVOR.exe", proc), std::nullopt);
  std::filesystem::remove_all(proc);
}

TEST(SpreadTest, MedianMinMaxAndGrowthPerStep) {
  const Spread odd = SpreadOf({5, 1, 3});
  EXPECT_EQ(odd.median, 3);
  EXPECT_EQ(odd.min, 1);
  EXPECT_EQ(odd.max, 5);
  EXPECT_EQ(odd.count, 3);
  EXPECT_EQ(SpreadOf({4, 1, 3, 2}).median, 2.5);
  EXPECT_EQ(SpreadOf({}).count, 0);
  EXPECT_DOUBLE_EQ(GrowthPerStep({52, 53, 54, 55}), 1.0);
  EXPECT_DOUBLE_EQ(GrowthPerStep({57, 58, 57, 58}), 0.2);
  EXPECT_EQ(GrowthPerStep({57}), 0);
}

// A monitor that counts steps until they reach the window sleeps this
// many of them with a live engine: a window that is no multiple of the step
// takes one step more, and even an empty window one.
TEST(EngineFloorsTest, AStartupWindowIsSleptInWholeSteps) {
  struct Case {
    std::uint32_t window_ms, step_ms;
    int steps;
  };
  for (const Case& c : {Case{2500, 200, 13}, Case{2400, 200, 12}, Case{2401, 200, 13}, Case{199, 200, 1},
                        Case{0, 200, 1}}) {
    EXPECT_EQ(StartupSteps(c.window_ms, c.step_ms), c.steps) << c.window_ms << " / " << c.step_ms;
  }
}

// The sing-box floors come from its own pauses: the whole start-up window
// to "CONNECTED", no pause at all in the stop, whose monitor wake-up and
// exit wait only bound it from above; neither runs a hidden command.
TEST(EngineFloorsTest, SingBoxFloorsAreItsStartupStepsAndNothingInTheStop) {
  const Floor start = SingBoxStartToConnectedFloor();
  EXPECT_EQ(start.fixed_waits_ms, StartupSteps(kSingBoxStartupWindowMs, kSingBoxStartupStepMs) *
                                      double(kSingBoxStartupStepMs));
  EXPECT_GE(start.fixed_waits_ms, kSingBoxStartupWindowMs);
  EXPECT_LT(start.fixed_waits_ms, kSingBoxStartupWindowMs + kSingBoxStartupStepMs);
  EXPECT_EQ(start.commands_ms, 0);
  EXPECT_EQ(SingBoxStopFloor().total_ms(), 0);
}

// WireGuard's worker pauses between its interface tries only: the records'
// tries but the one that found it, never more than its tries allow; the
// awg runs are counted apart from the cmd.exe commands.
TEST(EngineFloorsTest, WireGuardFloorIsThePausesBetweenTheRecordedInterfaceTries) {
  const std::vector<FakeRecord> records = {
      Record(1, 100, "awg", kKelvorPid, "awg.exe show interfaces"),  // before the call
      Record(2, 1000, "amneziawg", kKelvorPid, "amneziawg.exe /uninstalltunnelservice kelvor"),
      Record(3, 1100, "amneziawg", kKelvorPid, "amneziawg.exe /installtunnelservice \"C:\\kelvor.conf\""),
      Record(4, 1200, "awg", kKelvorPid, "awg.exe show interfaces"),
      Record(5, 1700, "awg", kKelvorPid, "awg.exe show interfaces"),
      Record(6, 2200, "awg", kKelvorPid, "awg.exe show interfaces"),
      Record(7, 2300, "awg", kKelvorPid, "awg.exe show kelvor transfer"),
      Record(8, 9000, "awg", kKelvorPid, "awg.exe show interfaces"),  // after the event
  };
  const CommandCensus census = CountCommands(records, RecordWindow{1, 2300});
  EXPECT_EQ(census.interface_queries, 3);
  EXPECT_EQ(census.commands, 0);
  EXPECT_EQ(WireGuardStartToConnectedFloor(census).fixed_waits_ms, 2.0 * kWireGuardHandshakePauseMs);

  struct Case {
    int queries;
    int pauses;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{kWireGuardHandshakeAttempts, kWireGuardHandshakeAttempts - 1},
                        Case{kWireGuardHandshakeAttempts + 5, kWireGuardHandshakeAttempts - 1}}) {
    CommandCensus recorded;
    recorded.interface_queries = c.queries;
    const Floor floor = WireGuardStartToConnectedFloor(recorded);
    EXPECT_EQ(floor.fixed_waits_ms, double(c.pauses) * kWireGuardHandshakePauseMs) << c.queries;
    EXPECT_EQ(floor.commands_ms, 0) << c.queries;
  }
  EXPECT_EQ(WireGuardStopFloor().total_ms(), 0);
}

TEST(EngineFloorsTest, OpenVpnFloorIsItsCommandsAndTheAddressTriesOnlyWhenItFoundNoAddress) {
  const CommandCensus prescribed = PrescribedOpenVpnStartToConnected();
  const std::string none =
      "[OpenVPN/native] handshake OK\n[OpenVPN/native] warning: could not detect wintun IP after 1s, "
      "kill-switch will use placeholder 10.255.3.2\n";
  const std::string found = "[OpenVPN/native] real wintun IP 10.8.0.6 (was placeholder 10.255.3.2)\n";
  struct Case {
    const std::string* output;
    bool no_address;
  };
  for (const Case& c : {Case{&none, true}, Case{&found, false}}) {
    EXPECT_EQ(OpenVpnFoundNoAddress(*c.output), c.no_address) << *c.output;
    const Floor floor = OpenVpnStartToConnectedFloor(prescribed, 250, c.no_address);
    EXPECT_EQ(floor.commands_ms, 3 * 250);
    EXPECT_EQ(floor.fixed_waits_ms, c.no_address ? double(kOpenVpnAddressTries) * kOpenVpnAddressPauseMs : 0);
  }
  EXPECT_EQ(kOpenVpnAddressTries * kOpenVpnAddressPauseMs, 1000);
  // Another engine's line of the same words does not count.
  EXPECT_FALSE(OpenVpnFoundNoAddress("[Hysteria2/native] warning: could not detect wintun IP"));
  const Floor stop = OpenVpnStopFloor(PrescribedOpenVpnStop(), 250);
  EXPECT_EQ(stop.fixed_waits_ms, 0);
  EXPECT_EQ(stop.commands_ms, 250);
}

TEST(EngineFloorsTest, GatewayFloorIsItsNetshRunsAtTheDirectRunCost) {
  const Floor start = GatewayFloor(PrescribedGatewayStart(), 120);
  EXPECT_EQ(start.fixed_waits_ms, 0);
  EXPECT_EQ(start.commands_ms, 120);
  EXPECT_EQ(GatewayFloor(PrescribedGatewayStop(), 0).total_ms(), 0);
}

TEST(EngineFloorsTest, TrustTunnelFloorIsItsCommandsAndRunsAndTheFallbackOnlyWhenItMarkedTheRun) {
  const CommandCensus prescribed = PrescribedTrustTunnelStart();
  const std::string marker =
      "KELVOR TrustTunnel: process started, pid=41\nSuccessfully connected to endpoint 203.0.113.5:443\n";
  const std::string fallback = "KELVOR TrustTunnel: 8s fallback, process running, marking connected\n";
  const std::string dead = "KELVOR TrustTunnel: 8s fallback, process DEAD\n";
  struct Case {
    const std::string* output;
    bool by_fallback;
  };
  for (const Case& c : {Case{&marker, false}, Case{&fallback, true}, Case{&dead, false}}) {
    EXPECT_EQ(TrustTunnelConnectedByFallback(*c.output), c.by_fallback) << *c.output;
    const Floor floor = TrustTunnelStartFloor(prescribed, 250, 90, c.by_fallback);
    EXPECT_EQ(floor.commands_ms, 3 * 250 + 90);
    EXPECT_EQ(floor.fixed_waits_ms, c.by_fallback ? 8000 : 0);
  }
  EXPECT_EQ(kConnectFallbackMs, 8000u);
  // The terminated engine's wait and the monitor's join add nothing.
  const Floor stop = TrustTunnelStopFloor(PrescribedTrustTunnelStop(), 250);
  EXPECT_EQ(stop.fixed_waits_ms, 0);
  EXPECT_EQ(stop.commands_ms, 3 * 250);
}

// NaiveProxy runs the routed worker with naive.exe: Hysteria2's
// prescription for the same arguments, its pauses and its commands at the
// calibration's fastest run; what the records add is a difference, never a
// higher floor.
TEST(EngineFloorsTest, NaiveProxyFloorIsTheRoutedWorkersPrescribedPausesAndCommands) {
  const CommandCensus start = PrescribedStartToConnected(ConnectionShape{1});
  const Floor floor = FloorOf(start, 250);
  EXPECT_EQ(floor.fixed_waits_ms, kLaunchPauseMs + kTun2socksEarlyExitPauseMs + kBeforeAddressPauseMs +
                                      kAfterAddressPauseMs);
  EXPECT_EQ(floor.fixed_waits_ms, 2800);
  EXPECT_EQ(floor.commands_ms, 18 * 250);
  const Floor stop = FloorOf(PrescribedStop(ConnectionShape{1}), 250);
  EXPECT_EQ(stop.fixed_waits_ms, 0);
  EXPECT_EQ(stop.commands_ms, 8 * 250);

  // A start whose engine took a second port try and whose adapter needed
  // a second query, as the records would show it (naive.exe in place of
  // hysteria2.exe).
  std::vector<FakeRecord> records = StartRecords();
  records[4] = Record(5, 1300, "naive", kKelvorPid, "naive.exe \"naive_config.json\"");
  const CommandCensus recorded = CountCommands(records, RecordWindow{1, 5000});
  EXPECT_GT(FixedWaitsMs(recorded), floor.fixed_waits_ms);
  const std::vector<std::string> differences = CensusDifferences(start, recorded);
  EXPECT_THAT(differences, ::testing::Contains("port probes 2, prescribed 1"));
  EXPECT_THAT(differences, ::testing::Contains("adapter probes 2, prescribed 1"));
}

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool valid;
  int idle_seconds;
  int commands;
  int repetitions = 3;
  int cycles = 0;
  std::vector<std::string> rows = KnownEngineRows();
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
  EXPECT_EQ(options->repetitions, c.repetitions);
  EXPECT_EQ(options->cycles, c.cycles);
  EXPECT_EQ(options->engine_rows, c.rows);
}

TEST(BenchCycleRowsTest, CyclesRunHysteria2AloneUnlessRowsAreGiven) {
  std::string error;
  EXPECT_EQ(CycleRows(*ParseBenchOptions({"--cycles", "3"}, error)), std::vector<std::string>{"hysteria2"});
  EXPECT_EQ(CycleRows(*ParseBenchOptions({"--cycles", "3", "--rows", "gateway,singbox"}, error)),
            (std::vector<std::string>{"gateway", "singbox"}));
  EXPECT_TRUE(CycleRows(*ParseBenchOptions({"--cycles", "3", "--rows", "none"}, error)).empty());
}

// The refusal and the usage name every row "--rows" takes, so that a row
// added to the list is not missing from either.
TEST(BenchOptionsTextTest, TheRowsErrorAndTheUsageNameEveryRow) {
  std::string error;
  ASSERT_FALSE(ParseBenchOptions({"--rows", "nope"}, error).has_value());
  const std::vector<std::string> names = KnownRowNames();
  EXPECT_THAT(names, ::testing::IsSupersetOf({"hysteria2", "singbox", "wireguard", "openvpn", "gateway",
                                              "trusttunnel", "naiveproxy"}));
  for (const std::string& name : names) {
    EXPECT_THAT(error, ::testing::HasSubstr(name)) << error;
    EXPECT_THAT(std::string(kBenchUsage), ::testing::HasSubstr(name));
  }
  EXPECT_THAT(error, ::testing::HasSubstr("\"nope\""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchOptionsTest,
    ::testing::Values(OptionsCase{"defaults", {}, true, 20, 10},
                      OptionsCase{"both_separate", {"--idle-seconds", "3", "--commands", "5"}, true, 3, 5},
                      OptionsCase{"with_equals", {"--idle-seconds=7"}, true, 7, 10},
                      OptionsCase{"last_wins", {"--commands", "4", "--commands=9"}, true, 20, 9},
                      OptionsCase{"repetitions", {"--repeat", "5"}, true, 20, 10, 5},
                      OptionsCase{"cycles", {"--cycles=100"}, true, 20, 10, 3, 100},
                      OptionsCase{"no_other_engines", {"--rows", "none"}, true, 20, 10, 3, 0, {}},
                      OptionsCase{"sing_box_rows", {"--rows=singbox"}, true, 20, 10, 3, 0, {"singbox"}},
                      OptionsCase{"unknown_engine", {"--rows", "singbox,nope"}, false, 0, 0},
                      OptionsCase{"both_engines", {"--rows", "wireguard,singbox"}, true, 20, 10, 3, 0,
                                  {"wireguard", "singbox"}},
                      OptionsCase{"engine_twice", {"--rows", "singbox,singbox"}, false, 0, 0},
                      OptionsCase{"openvpn_and_gateway", {"--rows", "openvpn,gateway"}, true, 20, 10, 3, 0,
                                  {"openvpn", "gateway"}},
                      OptionsCase{"trusttunnel", {"--rows", "trusttunnel"}, true, 20, 10, 3, 0, {"trusttunnel"}},
                      OptionsCase{"naiveproxy", {"--rows", "naiveproxy,openvpn"}, true, 20, 10, 3, 0,
                                  {"naiveproxy", "openvpn"}},
                      OptionsCase{"naive_cycles", {"--cycles", "4", "--rows=hysteria2,naiveproxy"}, true, 20, 10, 3,
                                  4, {"hysteria2", "naiveproxy"}},
                      OptionsCase{"hysteria2_cycles", {"--cycles", "5", "--rows", "hysteria2,openvpn"}, true, 20, 10,
                                  3, 5, {"hysteria2", "openvpn"}},
                      OptionsCase{"rows_twice", {"--rows", "openvpn", "--rows", "gateway"}, false, 0, 0},
                      OptionsCase{"empty_rows", {"--rows="}, false, 0, 0},
                      OptionsCase{"rows_without_value", {"--rows"}, false, 0, 0},
                      OptionsCase{"fewer_than_three", {"--repeat", "2"}, false, 0, 0},
                      OptionsCase{"no_cycles", {"--cycles", "0"}, false, 0, 0},
                      OptionsCase{"unknown", {"--idle", "3"}, false, 0, 0},
                      OptionsCase{"missing_value", {"--idle-seconds"}, false, 0, 0},
                      OptionsCase{"zero", {"--idle-seconds", "0"}, false, 0, 0},
                      OptionsCase{"too_many", {"--commands", "1001"}, false, 0, 0},
                      OptionsCase{"not_a_number", {"--commands", "5s"}, false, 0, 0},
                      OptionsCase{"negative", {"--idle-seconds=-1"}, false, 0, 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::bench
