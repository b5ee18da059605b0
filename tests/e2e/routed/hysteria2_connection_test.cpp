// A Hysteria2 connection end to end, through the fake engine and tools: the
// main road in TUN mode and in system-proxy mode, and the ways a start can
// fail or be cancelled. Each road ends with one "DISCONNECTED", no engine
// process and no "config.yaml" left.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kLink[] = "hy2://s3cret@203.0.113.10:443?sni=example.com#Home";
constexpr char kServer[] = "203.0.113.10";
// Every step runs Windows tools through cmd.exe, slow on a loaded machine.
constexpr auto kConnectTimeout = std::chrono::seconds(180);

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

EncodableValue StartArgs(bool kill_switch = false) {
  return EncodableValue(EncodableMap{
      {Text("url"), Text(kLink)},
      {Text("name"), Text("Home")},
      {Text("dnsServers"), EncodableValue(EncodableList{Text("9.9.9.9")})},
      {Text("killSwitchEnabled"), EncodableValue(kill_switch)},
      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("198.51.100.0/24")})},
  });
}

// Microseconds since 1970 (UTC) at which the process ended; 0 when unknown.
class ExitWatch {
 public:
  explicit ExitWatch(uint32_t pid)
      : process_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
  ~ExitWatch() {
    if (process_) CloseHandle(process_);
  }
  uint64_t ExitTimeUs(std::chrono::milliseconds timeout) const {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != 0) {
      return 0;
    }
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process_, &created, &exited, &kernel, &user)) return 0;
    const uint64_t ticks = (static_cast<uint64_t>(exited.dwHighDateTime) << 32) | exited.dwLowDateTime;
    constexpr uint64_t kEpochDifferenceUs = 11644473600ull * 1000000ull;
    return ticks / 10 - kEpochDifferenceUs;
  }

 private:
  HANDLE process_;
};

bool IsTool(const FakeRecord& r, const char* tool) { return r.tool == tool; }

class Hysteria2ConnectionTest : public RoutedTest {
 protected:
  // The install folder with a scenario, KELVOR started and its start-up
  // cleanup over, the status stream listened to.
  void PrepareRun(const std::string& name, const std::string& scenario, bool with_wintun = true) {
    std::error_code ignored;
    std::filesystem::remove(ConfigFile(), ignored);
    PrepareAndLaunch(name, scenario, with_wintun);
    Listen(kHysteria2);
  }

  std::filesystem::path ConfigFile() const {
    return EngineDataFolder("hysteria2") / L"config.yaml";
  }

  std::vector<FakeRecord> EngineRecords() const { return fakes::RecordsOf(Records(), "hysteria2"); }

  void StartAndExpectAccepted(bool kill_switch = false) {
    const driver::MethodReply reply = Call(kHysteria2, "start", StartArgs(kill_switch));
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value.IsNull());
  }

  void StopAndExpectDisconnected() { StopAndExpectDisconnectedOn(kHysteria2); }

  // Every engine and tun2socks the run started has ended, and the
  // configuration with the credentials is gone.
  void ExpectNothingLeft() {
    for (const FakeRecord& r : Records()) {
      if (r.tool == "hysteria2" || r.tool == "tun2socks") {
        EXPECT_TRUE(WaitProcessGone(r.pid, 5s)) << r.tool << " pid " << r.pid;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  }

  std::string WaitForOutcome() { return WaitForOutcomeOn(kHysteria2, kConnectTimeout); }
  // The status words of the events from the `from`-th on.
  std::vector<std::string> WordsSince(size_t from) {
    const auto& events = Events(kHysteria2);
    return StatusWords({events.begin() + static_cast<std::ptrdiff_t>(from), events.end()});
  }
  std::vector<std::string> Outcome() { return OutcomeOn(kHysteria2); }
};

TEST_F(Hysteria2ConnectionTest, MainRoadInTunModeAndItsTeardown) {
  PrepareRun("hy2-main-road", "");
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  EXPECT_EQ(Call(kHysteria2, "status").value, Text("CONNECTED"));
  // The worker's own event, then the status thread's first tick.
  ASSERT_TRUE(WaitUntil([&] { return Events(kHysteria2).size() >= 4; }, 10s));
  const auto events = Events(kHysteria2);
  EXPECT_THAT(events[0], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTING"));
  EXPECT_THAT(events[1], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTED"));
  EXPECT_EQ(events[2].size(), 6u);
  EXPECT_EQ(events[2][5], "CONNECTED");

  const std::vector<FakeRecord> records = Records();
  const std::vector<FakeRecord> engines = fakes::RecordsOf(records, "hysteria2");
  ASSERT_EQ(engines.size(), 1u);
  const FakeRecord& engine = engines[0];
  const std::string engine_exe = Utf8Path(run().folder().root() / L"hysteria2.exe");
  const std::string config = Utf8Path(ConfigFile());
  EXPECT_EQ(engine.command_line, "\"" + engine_exe + "\" client -c \"" + config + "\"");
  EXPECT_EQ(engine.current_directory, Utf8Path(EngineDataFolder("hysteria2")));

  // The file the engine was given: the link's configuration, written in
  // text mode (CR LF).
  ASSERT_EQ(engine.configs.size(), 1u);
  const std::string written = ReadFileBytes(engine.configs[0].copy);
  for (size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && written[at - 1] == '\r') << "bare line feed at " << at;
  }
  for (const char* value : {"203.0.113.10", "s3cret", "example.com", "127.0.0.1:10810",
                            "127.0.0.1:10811", "127.0.0.1:9091", "9.9.9.9:53"}) {
    EXPECT_THAT(written, HasSubstr(value));
  }
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));

  // Every program the connection ran, in order: two DNS flushes (Start's
  // and the worker's), the Wintun clean-up, the engine, tun2socks, the
  // adapter query, the routes and the adapter's DNS. The port probes
  // (netstat and findstr pipelines) come between the engine and tun2socks.
  const std::string tun2socks_exe = Utf8Path(run().folder().root() / L"tun2socks.exe");
  const std::vector<std::string> connection = {
      "ipconfig /flushdns",
      "ipconfig /flushdns",
      "powershell.exe -NoProfile -ExecutionPolicy Bypass -Command",
      engine.command_line,
      "\"" + tun2socks_exe + "\" -device \"tun://KELVOR_HY2\" -proxy \"socks5://127.0.0.1:10810\" -loglevel silent",
      "netsh interface show interface name=\"KELVOR_HY2\"",
      "route print 0.0.0.0",
      "netsh interface ip set address name=\"KELVOR_HY2\" static 10.255.1.2 255.255.255.0 10.255.1.1",
      "netsh interface ipv4 set interface \"KELVOR_HY2\" weakhostsend=disabled",
      "route delete 203.0.113.10",
      "route add 203.0.113.10 mask 255.255.255.255 192.168.1.1 metric 1",
      "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1",
      "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1",
      "route add 0.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1",
      "route add 128.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1",
      "route add 198.51.100.0 mask 255.255.255.0 192.168.1.1 metric 1",
      "netsh interface ip set dns \"KELVOR_HY2\" static 9.9.9.9",
      "netsh interface ipv6 set dns \"KELVOR_HY2\" static ::",
      "ipconfig /flushdns",
  };
  // The start-up cleanup ran before the start and flushes no DNS.
  const auto first_flush = std::find_if(records.begin(), records.end(), [](const FakeRecord& r) {
    return IsTool(r, "ipconfig");
  });
  EXPECT_THAT(ProgramsRun(first_flush, records.end()), ElementsAreArray(connection));
  const auto at = [&](const char* tool, const std::string& text) {
    return std::find_if(records.begin(), records.end(),
                        [&](const FakeRecord& r) { return IsTool(r, tool) && CommandHas(r, text); });
  };
  const auto probe = at("findstr", "\"127.0.0.1:10810\"");
  EXPECT_GT(probe, at("hysteria2", ""));
  EXPECT_LT(probe, at("tun2socks", ""));

  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: connected!", 5s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: [ASYNC] cmd: \"" + engine_exe, 0s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: 1 excluded routes", 0s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: starting TUN mode", 0s));
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("s3cret")));

  // Stop: routes, DNS and the processes go, the file with the credentials too.
  const ExitWatch engine_exit(engine.pid);
  const size_t records_before_stop = records.size();
  StopAndExpectDisconnected();
  EXPECT_EQ(Call(kHysteria2, "status").value, Text("DISCONNECTED"));
  const std::vector<FakeRecord> after = Records();
  // Routes and DNS go before the engine is terminated; Stop's own flush last.
  EXPECT_THAT(ProgramsRun(after.begin() + records_before_stop, after.end()),
              ElementsAre("route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1",
                          "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1",
                          "route delete 203.0.113.10 mask 255.255.255.255",
                          "route delete 198.51.100.0 mask 255.255.255.0",
                          "netsh interface ipv4 set dns \"KELVOR_HY2\" dhcp",
                          "netsh interface ipv6 set dns \"KELVOR_HY2\" dhcp",
                          "ipconfig /flushdns", "ipconfig /flushdns"));
  const auto teardown = std::find_if(after.begin() + records_before_stop, after.end(),
                                     [](const FakeRecord& r) { return IsTool(r, "netsh"); });
  ASSERT_NE(teardown, after.end());
  const uint64_t engine_ended = engine_exit.ExitTimeUs(5s);
  ASSERT_NE(engine_ended, 0u);
  EXPECT_LT(teardown->time_us, engine_ended);
  ExpectNothingLeft();
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: stopped", 5s));
}

TEST_F(Hysteria2ConnectionTest, TicksCarryTheEnginesCountersOncePerSecond) {
  // The n-th answer of the traffic API says n*700 sent and n*3100 received.
  PrepareRun("hy2-ticks", "hysteria2 traffic-step 700 3100\n");
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  ASSERT_TRUE(WaitUntil([&] { return Events(kHysteria2).size() >= 5; }, 20s));
  const auto events = Events(kHysteria2);
  // CONNECTING, the worker's CONNECTED, then the ticks. The first tick's
  // speeds are its totals (nothing was read before); which answer it got
  // depends on whether WinINET had to repeat a request on a loaded machine.
  ASSERT_EQ(events[2].size(), 6u);
  const int64_t steps = std::stoll(events[2][3]) / 700;
  ASSERT_GE(steps, 1);
  const auto total = [&](int64_t n, int64_t per_step) { return std::to_string((steps + n) * per_step); };
  EXPECT_THAT(events[2], ElementsAre("00:00:00", total(0, 700), total(0, 3100), total(0, 700),
                                     total(0, 3100), "CONNECTED"));
  EXPECT_THAT(events[3], ElementsAre("00:00:01", "700", "3100", total(1, 700), total(1, 3100), "CONNECTED"));
  EXPECT_THAT(events[4], ElementsAre("00:00:02", "700", "3100", total(2, 700), total(2, 3100), "CONNECTED"));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: tick=1 api_ok=1 up_spd=700 dn_spd=3100 total_up=" +
                                total(1, 700) + " total_dn=" + total(1, 3100),
                            0s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: FetchTraffic \xE2\x80\x94 response=[", 0s));
  StopAndExpectDisconnected();
  ExpectNothingLeft();
}

TEST_F(Hysteria2ConnectionTest, WithoutTheTrafficApiTheTicksStayAtZero) {
  PrepareRun("hy2-no-api", "hysteria2 no-traffic-api\n");
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  ASSERT_TRUE(WaitUntil([&] { return Events(kHysteria2).size() >= 4; }, 20s));
  const auto events = Events(kHysteria2);
  EXPECT_THAT(events[2], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTED"));
  EXPECT_THAT(events[3], ElementsAre("00:00:01", "0", "0", "0", "0", "CONNECTED"));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: FetchTraffic \xE2\x80\x94 OpenUrl failed for "
                            "http://127.0.0.1:9091/traffic", 0s));
  StopAndExpectDisconnected();
  ExpectNothingLeft();
}

TEST_F(Hysteria2ConnectionTest, WithoutWintunTheSystemProxyCarriesTheTrafficAndNoKillSwitch) {
  PrepareRun("hy2-proxy", "", /*with_wintun=*/false);
  StartAndExpectAccepted(/*kill_switch=*/true);
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  const std::wstring settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive").value().dword(), 1u);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyEnable").value().dword(), 1u);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyServer").value().string(),
            std::wstring(L"127.0.0.1:10811"));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: initialized, TUN not available", 0s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: using system proxy", 0s));
  const std::vector<FakeRecord> records = Records();
  EXPECT_TRUE(fakes::RecordsOf(records, "tun2socks").empty());
  for (const FakeRecord& r : fakes::RecordsOf(records, "netsh")) {
    EXPECT_FALSE(CommandHas(r, "blockoutbound")) << r.command_line;
  }
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());

  StopAndExpectDisconnected();
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyEnable").value().dword(), 0u);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyServer").has_value());
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive").has_value());
  ExpectNothingLeft();
}

TEST_F(Hysteria2ConnectionTest, KillSwitchStaysAppliedAcrossAReconnectAndGoesWithStop) {
  PrepareRun("hy2-kill-switch", "");
  StartAndExpectAccepted(/*kill_switch=*/true);
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  const auto block_policies = [&] {
    int count = 0;
    for (const FakeRecord& r : fakes::RecordsOf(Records(), "netsh")) {
      if (CommandHas(r, "firewallpolicy blockinbound,blockoutbound")) ++count;
    }
    return count;
  };
  EXPECT_EQ(block_policies(), 1);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").value().dword(), 1u);
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: kill switch enabled (default-policy "
                            "block{in,out}bound; allow lo, mcast, server=203.0.113.10, "
                            "tun=10.255.1.2/32+subnet, hy2-exe, tun2socks-exe, dhcp)",
                            0s));

  // A new start while connected tears the connection down but keeps the
  // firewall locked: no second enable.
  StartAndExpectAccepted(/*kill_switch=*/true);
  // The old connection ticks on until the new worker tears it down, so the
  // second connection shows by its own "connected!".
  const auto connections = [&] {
    const std::string out = run().Stdout();
    int count = 0;
    for (size_t at = out.find("KELVOR Hysteria2: connected!"); at != std::string::npos;
         at = out.find("KELVOR Hysteria2: connected!", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return connections() == 2; }, kConnectTimeout));
  EXPECT_EQ(block_policies(), 1);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").value().dword(), 1u);
  EXPECT_EQ(EngineRecords().size(), 2u);
  EXPECT_TRUE(WaitProcessGone(EngineRecords().front().pid, 5s));

  const size_t records_before_stop = Records().size();
  StopAndExpectDisconnected();
  const std::vector<FakeRecord> after = Records();
  EXPECT_TRUE(std::any_of(after.begin() + records_before_stop, after.end(), [](const FakeRecord& r) {
    return CommandHas(r, "firewallpolicy blockinbound,allowoutbound");
  }));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());
  ExpectNothingLeft();
}

// Starts that fail, one after another in one KELVOR run (each run pays the
// start-up cleanup first): an engine that exits at once, one that dies
// during the port wait, and a data folder that cannot be made. Each ends
// in its own "DISCONNECTED" and leaves no engine and no configuration.
TEST_F(Hysteria2ConnectionTest, StartsThatFailEachEndInOneDisconnected) {
  PrepareRun("hy2-failures", "");
  struct Failure {
    const char* what;
    const char* scenario;
    const char* error_line;
  };
  const Failure failures[] = {
      {"an engine that exits at once", "hysteria2 exit 3\n", "KELVOR Hysteria2: process exited with 3"},
      {"an engine that dies during the port wait", "hysteria2 never-listen die-after 2500 4\n",
       "KELVOR Hysteria2: crashed, exit 4"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    fakes::WriteScenario(records(), f.scenario);
    const size_t records_before = Records().size();
    const size_t events_before = Events(kHysteria2).size();
    StartAndExpectAccepted();
    ASSERT_EQ(WaitForOutcome(), "DISCONNECTED");
    EXPECT_THAT(WordsSince(events_before), ElementsAre("CONNECTING", "DISCONNECTED"));
    EXPECT_THAT(run().Stderr(), HasSubstr(f.error_line));
    const std::vector<FakeRecord> after = Records();
    EXPECT_EQ(fakes::RecordsOf({after.begin() + records_before, after.end()}, "hysteria2").size(), 1u);
    EXPECT_TRUE(fakes::RecordsOf({after.begin() + records_before, after.end()}, "tun2socks").empty());
    ExpectNothingLeft();
  }

  SCOPED_TRACE("a standard exception in the worker");
  fakes::WriteScenario(records(), "");
  const size_t engines_before = EngineRecords().size();
  const size_t events_before = Events(kHysteria2).size();
  // A file where the data folder should be: creating the folder throws.
  const std::filesystem::path data = EngineDataFolder("hysteria2");
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  std::ofstream(data).put('x');
  const driver::MethodReply init = Call(kHysteria2, "init");
  EXPECT_EQ(init.kind, driver::MethodReply::Kind::kError);
  EXPECT_EQ(init.error_code, "ERROR");
  EXPECT_FALSE(init.error_message.empty());
  StartAndExpectAccepted();
  const std::string outcome = WaitForOutcome();
  std::filesystem::remove(data, ignored);
  ASSERT_EQ(outcome, "DISCONNECTED");
  EXPECT_THAT(WordsSince(events_before), ElementsAre("CONNECTING", "DISCONNECTED"));
  EXPECT_THAT(run().Stderr(), HasSubstr("KELVOR Hysteria2: exception: "));
  EXPECT_EQ(Call(kHysteria2, "status").value, Text("DISCONNECTED"));
  EXPECT_EQ(EngineRecords().size(), engines_before);
}

// Before any connection is up, in one KELVOR run: "stop" while idle resets
// the proxy and still answers "DISCONNECTED", twice; "status" answers
// "DISCONNECTED" while a start waits for an engine that never listens, and
// a "stop" then cancels the worker in its port wait and ends its engine.
// Left alone, the next such start probes the port fifteen times and goes on.
TEST_F(Hysteria2ConnectionTest, StopAndStatusBeforeAConnectionAndAnEngineThatNeverListens) {
  PrepareRun("hy2-never-listens", "hysteria2 never-listen\n");
  const std::wstring settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  SetDword(HKEY_CURRENT_USER, settings, L"ProxyEnable", 1);
  size_t records_before = Records().size();
  StopAndExpectDisconnected();
  StopAndExpectDisconnected();
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyEnable").value().dword(), 0u);
  std::vector<FakeRecord> after = Records();
  EXPECT_TRUE(std::any_of(after.begin() + records_before, after.end(), [](const FakeRecord& r) {
    return IsTool(r, "ipconfig") && CommandHas(r, "/flushdns");
  }));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: stopping...", 0s));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: stopped", 0s));

  size_t events_before = Events(kHysteria2).size();
  StartAndExpectAccepted();
  ASSERT_TRUE(fakes::WaitForRecord(records(),
                                   [](const FakeRecord& r) { return IsTool(r, "hysteria2"); }, 30s)
                  .has_value());
  EXPECT_EQ(Call(kHysteria2, "status").value, Text("DISCONNECTED"));
  ASSERT_TRUE(fakes::WaitForRecord(records(),
                                   [](const FakeRecord& r) {
                                     return IsTool(r, "findstr") && CommandHas(r, "127.0.0.1:10810");
                                   },
                                   30s)
                  .has_value());
  StopAndExpectDisconnected();
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: [ASYNC] cancelled mid port-wait", 5s));
  EXPECT_THAT(WordsSince(events_before), ElementsAre("CONNECTING", "DISCONNECTED"));
  ExpectNothingLeft();

  records_before = Records().size();
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: ports not verified but process running", 0s));
  after = Records();
  int probes = 0;
  for (auto r = after.begin() + records_before; r != after.end(); ++r) {
    if (IsTool(*r, "findstr") && CommandHas(*r, "\"127.0.0.1:10810\"")) ++probes;
  }
  EXPECT_EQ(probes, 15);
  StopAndExpectDisconnected();
  ExpectNothingLeft();
}

TEST_F(Hysteria2ConnectionTest, TwoQuickStartsGiveOneOutcomeAndOneEngine) {
  PrepareRun("hy2-two-starts", "");
  StartAndExpectAccepted();
  Sleep(100);  // the second start comes while the first worker runs
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  EXPECT_THAT(Outcome(), ElementsAre("CONNECTING", "CONNECTING", "CONNECTED"));
  EXPECT_TRUE(WaitForStdout("KELVOR Hysteria2: [ASYNC] cancelled", 0s));
  EXPECT_TRUE(WaitForStdout("[ASYNC session=2] starting for Home", 0s));
  // Whatever the first worker had launched is gone; the second's engine runs.
  const std::vector<FakeRecord> engines = EngineRecords();
  ASSERT_FALSE(engines.empty());
  for (size_t i = 0; i + 1 < engines.size(); ++i) {
    EXPECT_TRUE(WaitProcessGone(engines[i].pid, 5s));
  }
  EXPECT_TRUE(ProcessAlive(engines.back().pid));
  StopAndExpectDisconnected();
  ExpectNothingLeft();
}

TEST_F(Hysteria2ConnectionTest, ClosingTheWindowWhileConnectedSendsDisconnectedFirst) {
  PrepareRun("hy2-close", "");
  // The order in which the user interface's side sees events and reports.
  std::mutex mutex;
  std::vector<std::string> seen;
  // The observers refer to the two above: they go first, also when an
  // assertion ends the test early and the window is closed in TearDown.
  struct ObserversOff {
    driver::Driver& driver;
    ~ObserversOff() {
      driver.SetEventObserver(nullptr);
      driver.SetReportObserver(nullptr);
    }
  } observers_off{driver()};
  driver().SetEventObserver([&](const std::string& channel, const driver::Event& event) {
    const auto strings = StatusStrings(event);
    if (channel != StatusChannel(kHysteria2) || strings.size() != 6) return;
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(strings[5]);
  });
  driver().SetReportObserver([&](const driver::Report& report) {
    if (report.event != "engine_destroyed") return;
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(report.event);
  });
  StartAndExpectAccepted();
  ASSERT_EQ(WaitForOutcome(), "CONNECTED");
  const uint32_t engine_pid = EngineRecords().at(0).pid;
  ASSERT_EQ(run().CloseAndWait(), std::optional<DWORD>(0));
  std::lock_guard<std::mutex> lock(mutex);
  const auto disconnected = std::find(seen.begin(), seen.end(), "DISCONNECTED");
  const auto destroyed = std::find(seen.begin(), seen.end(), "engine_destroyed");
  ASSERT_NE(disconnected, seen.end());
  ASSERT_NE(destroyed, seen.end());
  EXPECT_LT(disconnected - seen.begin(), destroyed - seen.begin());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "DISCONNECTED"), 1);
  EXPECT_TRUE(WaitProcessGone(engine_pid, 5s));
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

}  // namespace
}  // namespace kelvor::e2e
