// KELVOR ended by TerminateProcess, as a crash ends it, at each stage of a
// connection, then started again from the same install folder. Whatever
// the stage, the second start must leave the machine as it was before the
// connection: no system proxy, the default outbound policy and no rule of
// the kill switch, no engine or tun2socks of the install folder running,
// and no file that holds the link's credentials.
//
// One row per ctest test, so the rows spread over the test lanes. Each row
// holds the connection at its stage with a fake told to hang (or never to
// become ready), kills KELVOR as soon as the stage is reached, and waits
// on the second start only for the line that ends its engine's share of
// the start-up clean-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine_replay.h"
#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr auto kStageTimeout = std::chrono::seconds(120);
// The second start repairs before its window (a bounded netsh run per rule
// name) and then runs the hooks in order: NaiveProxy's comes after the
// Hysteria2 hook's firewall reset, some 45 hidden commands in all.
constexpr auto kRepairTimeout = std::chrono::seconds(240);

enum class Engine { kHysteria2, kNaiveProxy, kSingBox, kOpenVpn };
// sing-box sets up its own adapter and routes, and has no kill switch.
enum class Mode { kTunWithKillSwitch, kSystemProxy, kOwnRouting };

// In the order a connection passes them.
enum class Stage {
  kStartReturned,
  kConfigWritten,
  kEngineStarted,
  kPortWait,
  kTun2socksStarted,
  kRoutes,
  kKillSwitch,
  kConnected,
  kDuringStop,
};

struct EngineFacts;
using StartArgsOf = EncodableValue (*)(const EngineFacts& facts);

struct EngineFacts {
  const char* channel;
  const char* tool;          // the engine's fake, by its file name
  const char* data_word;     // its folder under LocalAppData\KELVOR
  const wchar_t* config;     // the file with the credentials
  const char* link;
  const char* secret;        // in the link and in the file only
  const char* port;          // the SOCKS port the start waits for
  const char* rule_prefix;   // of its kill-switch rules
  // How many firewall policy resets of the start-up clean-up have begun
  // once its hook has ended this engine's orphans and deleted its file
  // (each routed hook resets the firewall after that; sing-box's comes
  // before Hysteria2's).
  int resets_after_own_cleanup;
  StartArgsOf start_args;
};

EncodableValue RoutedStartArgs(const EngineFacts& facts) {
  return EncodableValue(EncodableMap{
      {EncodableValue("url"), EncodableValue(facts.link)},
      {EncodableValue("name"), EncodableValue("Killed")},
      {EncodableValue("dnsServers"), EncodableValue(EncodableList{EncodableValue("9.9.9.9")})},
      {EncodableValue("killSwitchEnabled"), EncodableValue(true)},
      {EncodableValue("excludedRoutes"),
       EncodableValue(EncodableList{EncodableValue("198.51.100.0/24")})},
  });
}

// OpenVPN takes the profile; "link" holds it here.
EncodableValue OpenVpnStartArgs(const EngineFacts& facts) {
  return EncodableValue(EncodableMap{
      {EncodableValue("ovpnConfig"), EncodableValue(facts.link)},
      {EncodableValue("name"), EncodableValue("Killed")},
      {EncodableValue("killSwitchEnabled"), EncodableValue(true)},
      {EncodableValue("blockLANTraffic"), EncodableValue(false)},
      {EncodableValue("excludedRoutes"),
       EncodableValue(EncodableList{EncodableValue("198.51.100.0/24")})},
  });
}

// sing-box takes the whole configuration; "link" holds it here.
EncodableValue SingBoxStartArgs(const EngineFacts& facts) {
  return EncodableValue(EncodableMap{{EncodableValue("config"), EncodableValue(facts.link)}});
}

// Secrets no binary of the install folder holds, so a scan for them finds
// only what KELVOR wrote.
const EngineFacts kHysteria2Facts = {
    kHysteria2, "hysteria2", "hysteria2", L"config.yaml",
    "hy2://Kq7-crash-secret@203.0.113.10:443?sni=example.com#Home", "Kq7-crash-secret",
    "127.0.0.1:10810", "KELVOR_HY2_KS_", 1, RoutedStartArgs};
const EngineFacts kNaiveFacts = {
    kNaiveProxy, "naive", "naiveproxy", L"naive_config.json",
    "naive+https://user:Zp4-crash-secret@203.0.113.20:443#Office", "Zp4-crash-secret",
    "127.0.0.1:10812", "KELVOR_NAIVE_KS_", 2, RoutedStartArgs};
const EngineFacts kSingBoxFacts = {
    "kelvor_app/tunnel/singbox", "sing-box", "singbox", L"config.json",
    "{\"log\": {\"level\": \"info\"}, \"inbounds\": [{\"type\": \"tun\"}], "
    "\"outbounds\": [{\"type\": \"vless\", \"uuid\": \"Sb3-crash-secret\"}]}",
    "Sb3-crash-secret", "", "", 1, SingBoxStartArgs};

const EngineFacts kOpenVpnFacts = {
    kOpenVpn, "openvpn", "openvpn", L"session.ovpn",
    "client\r\ndev tun\r\nremote \"198.51.100.7\" 1194 udp\r\n<key>\r\n"
    "-----BEGIN PRIVATE KEY-----\r\nOv5-crash-secret\r\n-----END PRIVATE KEY-----\r\n</key>\r\n",
    "Ov5-crash-secret", "", "KELVOR_OVPN_KS_", 3, OpenVpnStartArgs};

const EngineFacts& FactsOf(Engine engine) {
  switch (engine) {
    case Engine::kOpenVpn:
      return kOpenVpnFacts;
    case Engine::kHysteria2:
      return kHysteria2Facts;
    case Engine::kNaiveProxy:
      return kNaiveFacts;
    case Engine::kSingBox:
      break;
  }
  return kSingBoxFacts;
}

struct Row {
  const char* name;
  Engine engine;
  Mode mode;
  Stage stage;
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

bool Tun(const Row& row) { return row.mode == Mode::kTunWithKillSwitch; }

// What holds the connection at the row's stage, from the start on.
std::string ScenarioBeforeStart(const Row& row) {
  const EngineFacts& facts = FactsOf(row.engine);
  switch (row.stage) {
    case Stage::kConfigWritten:
      // The Wintun clean-up runs between writing config.yaml and the launch.
      return "powershell hang\n";
    case Stage::kPortWait:
      return std::string(facts.tool) + " never-listen\n";
    case Stage::kTun2socksStarted:
      return "tun2socks never-listen\n";
    case Stage::kRoutes:
      // The adapter's DNS comes right after the last route.
      return "netsh when \"set dns\" hang\n";
    case Stage::kKillSwitch:
      // The last rule: the policy and every other rule are in place.
      return std::string("netsh when \"add rule\" when ") + facts.rule_prefix + "ALLOW_DHCP hang\n";
    default:
      return "";
  }
}

// What holds the stop, written once the connection is up.
std::string ScenarioBeforeStop(const Row& row) {
  // TUN mode: the policy is back, the rules and everything else still in
  // place. System proxy: the proxy is off, the engine ended, its file not
  // yet deleted (the DNS flush comes before that).
  return Tun(row) ? "netsh when \"delete rule\" hang\n" : "ipconfig hang\n";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Files below `folder` (small ones: a configuration, a log; not the binaries) that hold `secret`.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& secret) {
  std::vector<std::string> found;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return found;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec) || it->file_size(size_ec) > (256u << 10)) continue;
    if (Has(ReadFileBytes(it->path()), secret)) found.push_back(Utf8Path(it->path()));
  }
  return found;
}

bool MarkerSet(const wchar_t* name) {
  const std::optional<RegistryValue> value = ReadValue(HKEY_CURRENT_USER, kKelvorKey, name);
  return value && value->dword() == std::optional<DWORD>(1);
}

double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

class KilledAtStageTest : public RoutedTest, public ::testing::WithParamInterface<Row> {
 protected:
  const Row& row() const { return GetParam(); }
  const EngineFacts& facts() const { return FactsOf(row().engine); }
  std::filesystem::path ConfigFile() const {
    return EngineDataFolder(facts().data_word) / facts().config;
  }

  // The first record after `after` that `match` accepts.
  std::optional<FakeRecord> WaitForRecordAfter(uint64_t after,
                                               const std::function<bool(const FakeRecord&)>& match) {
    return fakes::WaitForRecord(
        records(), [&](const FakeRecord& r) { return r.sequence > after && match(r); }, kStageTimeout);
  }

  uint64_t LastSequence() const {
    const std::vector<FakeRecord> all = Records();
    return all.empty() ? 0 : all.back().sequence;
  }

  // Starts the connection and returns once it has reached the row's stage,
  // with the stop (for the last stage) running on `stopper`.
  void ReachStage(std::thread& stopper) {
    const EngineFacts& f = facts();
    const uint64_t base = LastSequence();
    const driver::MethodReply reply = Call(f.channel, "start", f.start_args(f));
    ASSERT_TRUE(reply.ok());
    const auto tool_is = [](const char* tool) {
      return [tool](const FakeRecord& r) { return r.tool == tool; };
    };
    switch (row().stage) {
      case Stage::kStartReturned:
        return;
      case Stage::kConfigWritten:
        ASSERT_TRUE(WaitForRecordAfter(base, tool_is("powershell")).has_value());
        return;
      case Stage::kEngineStarted:
        ASSERT_TRUE(WaitForRecordAfter(base, tool_is(f.tool)).has_value());
        return;
      case Stage::kPortWait:
        ASSERT_TRUE(WaitForRecordAfter(
            base, [&](const FakeRecord& r) { return r.tool == "findstr" && CommandHas(r, f.port); })
                        .has_value());
        return;
      case Stage::kTun2socksStarted:
        ASSERT_TRUE(WaitForRecordAfter(base, tool_is("tun2socks")).has_value());
        return;
      case Stage::kRoutes:
        ASSERT_TRUE(WaitForRecordAfter(
            base, [](const FakeRecord& r) { return r.tool == "netsh" && CommandHas(r, "set dns"); })
                        .has_value());
        return;
      case Stage::kKillSwitch:
        ASSERT_TRUE(WaitForRecordAfter(base, [&](const FakeRecord& r) {
          return r.tool == "netsh" && CommandHas(r, "add rule") &&
                 CommandHas(r, std::string(f.rule_prefix) + "ALLOW_DHCP");
        }).has_value());
        return;
      case Stage::kConnected:
        ASSERT_EQ(WaitForOutcomeOn(f.channel, kStageTimeout), "CONNECTED");
        return;
      case Stage::kDuringStop: {
        ASSERT_EQ(WaitForOutcomeOn(f.channel, kStageTimeout), "CONNECTED");
        fakes::WriteScenario(records(), ScenarioBeforeStop(row()));
        const uint64_t before_stop = LastSequence();
        // The stop does not return while its command hangs; the call ends
        // with the process.
        stopper = std::thread([this, channel = std::string(f.channel)] {
          driver().Invoke(channel, "stop", EncodableValue(), std::chrono::seconds(60));
        });
        const char* held = Tun(row()) ? "netsh" : "ipconfig";
        ASSERT_TRUE(WaitForRecordAfter(before_stop, [&](const FakeRecord& r) {
          return r.tool == held && (!Tun(row()) || CommandHas(r, "delete rule"));
        }).has_value());
        return;
      }
    }
  }

  // What the stage must have left, read just before the kill: shows that
  // the row leaves the second start something to repair.
  void ExpectStageLeftovers() {
    const Stage stage = row().stage;
    if (stage >= Stage::kConfigWritten) {
      EXPECT_TRUE(std::filesystem::exists(ConfigFile())) << "no configuration at the kill";
    }
    if (stage >= Stage::kEngineStarted) {
      const auto engines = fakes::RecordsOf(Records(), facts().tool);
      ASSERT_FALSE(engines.empty());
      if (stage < Stage::kDuringStop || Tun(row())) {
        EXPECT_TRUE(ProcessAlive(engines.back().pid)) << "engine gone before the kill";
      }
    }
    if (Tun(row()) && stage >= Stage::kKillSwitch) {
      EXPECT_TRUE(MarkerSet(L"KillSwitchActive"));
      const FirewallState firewall = ReplayFirewall(Records());
      // The stop puts the policy back first and then deletes the rules.
      if (stage != Stage::kDuringStop) {
        EXPECT_EQ(firewall.policy, "blockinbound,blockoutbound");
      }
      EXPECT_FALSE(firewall.rules.empty());
    }
    if (row().mode == Mode::kSystemProxy && stage == Stage::kConnected) {
      EXPECT_TRUE(MarkerSet(L"ProxyActive"));
      const std::optional<RegistryValue> proxy =
          ReadValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
      EXPECT_TRUE(proxy && proxy->dword() == std::optional<DWORD>(1)) << "system proxy not on";
    }
  }

  // What the machine still holds of the connection; empty when clean.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const wchar_t* marker : {L"KillSwitchActive", L"ProxyActive"}) {
      if (ReadValue(HKEY_CURRENT_USER, kKelvorKey, marker)) {
        left.push_back("marker " + Utf8Path(marker));
      }
    }
    const std::optional<RegistryValue> proxy =
        ReadValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
    if (proxy && proxy->dword() != std::optional<DWORD>(0)) left.push_back("system proxy on");

    const std::vector<FakeRecord> all = Records();
    const FirewallState firewall = ReplayFirewall(all);
    if (firewall.policy != "blockinbound,allowoutbound") left.push_back("policy " + firewall.policy);
    for (const std::string& rule : firewall.rules) {
      if (rule.rfind("KELVOR_", 0) == 0) left.push_back("rule " + rule);
    }
    for (const FakeRecord& r : all) {
      if ((r.tool == facts().tool || r.tool == "tun2socks") && ProcessAlive(r.pid)) {
        left.push_back(r.tool + " pid " + std::to_string(r.pid));
      }
    }
    if (std::filesystem::exists(ConfigFile())) left.push_back(Utf8Path(ConfigFile()));
    for (const std::filesystem::path& folder : {EngineDataFolder(""), run().folder().root()}) {
      for (const std::string& file : FilesHolding(folder, facts().secret)) {
        left.push_back("credentials in " + file);
      }
    }
    return left;
  }

  // Starts KELVOR; returns once the start-up clean-up can no longer touch
  // the connection. A row that kills before the kill switch starts as soon
  // as the hooks that end its programs have run (the engine's own; for
  // tun2socks every routed hook's, as all their names hold it): the later
  // hooks only reset the firewall, which such a row never changes. A kill-switch
  // row waits for the whole clean-up, whose resets would otherwise undo its
  // policy.
  void LaunchForRow() {
    Prepare(std::string("killed-") + row().name);
    if (row().mode == Mode::kSystemProxy) run().folder().Remove(L"wintun.dll");
    fakes::WriteScenario(records(), ScenarioBeforeStart(row()));
    Launch();
    if (HasFatalFailure()) return;
    if (Tun(row()) && row().stage >= Stage::kKillSwitch) {
      ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", kStageTimeout));
    } else {
      const bool tun2socks = Tun(row()) && row().stage >= Stage::kTun2socksStarted;
      const size_t resets =
          std::max<size_t>(static_cast<size_t>(facts().resets_after_own_cleanup), tun2socks ? 3 : 0);
      ASSERT_EQ(fakes::WaitForRecords(
                    records(),
                    [](const FakeRecord& r) {
                      return r.tool == "netsh" && CommandHas(r, "firewallpolicy blockinbound,allowoutbound");
                    },
                    resets, kStageTimeout)
                    .size(),
                resets);
    }
    Listen(facts().channel);
  }
};

TEST_P(KilledAtStageTest, NextStartLeavesTheMachineClean) {
  std::error_code ignored;
  std::filesystem::remove(ConfigFile(), ignored);
  const auto begin = std::chrono::steady_clock::now();
  LaunchForRow();
  if (HasFatalFailure()) return;
  const double launched = SecondsSince(begin);

  std::thread stopper;
  struct JoinStopper {
    std::thread& thread;
    ~JoinStopper() {
      if (thread.joinable()) thread.join();
    }
  } join_stopper{stopper};
  ReachStage(stopper);
  if (HasFatalFailure()) return;
  ExpectStageLeftovers();
  const double reached = SecondsSince(begin);

  run().process().Terminate(1);
  ASSERT_TRUE(run().process().WaitExit(10s).has_value());
  // The second start must not meet the hang that held the first.
  fakes::WriteScenario(records(), "");

  driver::Driver next;
  Process second = run().StartAnother(next);
  struct EndSecond {
    const Process& process;
    ~EndSecond() { process.Terminate(); }
  } end_second{second};
  // Waits only until the machine is clean: the repair before the window,
  // then the engine's own hook of the start-up clean-up.
  std::vector<std::string> left;
  WaitUntil([&] { return (left = Leftovers()).empty(); }, kRepairTimeout, 500ms);
  for (const std::string& thing : left) ADD_FAILURE() << "left after the second start: " << thing;
  const double repaired = SecondsSince(begin);

  // Not a check: on Windows the split routes go with the adapter and the
  // server's host route stays; the fakes keep what was added.
  std::printf("routes the fakes' table still holds:");
  for (const std::string& route : ReplayRoutes(Records())) std::printf(" [%s]", route.c_str());
  std::printf("\nrow %s: launch %.1fs, stage %.1fs, restart to clean %.1fs\n", row().name, launched,
              reached - launched, repaired - reached);
}

// Every row costs two starts of KELVOR. A kill-switch row costs most: its
// first run waits for the whole start-up clean-up and its second for the
// repair of every rule name (together some 80 hidden commands). A row with
// tun2socks or NaiveProxy waits for two or three hooks of the clean-up. The
// test bed runs the rows that cost least for what they show (the file
// before the engine exists, the system proxy, sing-box's file) and the one
// kill-switch row that leaves most behind (policy, rules, marker, engine,
// tun2socks, routes, file); the whole table runs with
// KELVOR_KILLED_STAGES=all in the environment. The rows are read when ctest
// lists the binary's tests, which it does again only after the binary has
// changed: touch it after switching the variable.
struct TableRow {
  Row row;
  bool always;
};

const TableRow kTable[] = {
    {{"hy2_tun_start_returned", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kStartReturned}, false},
    {{"hy2_tun_config_written", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kConfigWritten}, true},
    {{"hy2_tun_engine_started", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kEngineStarted}, false},
    {{"hy2_tun_port_wait", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kPortWait}, false},
    {{"hy2_tun_tun2socks_started", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kTun2socksStarted}, false},
    {{"hy2_tun_routes", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kRoutes}, false},
    {{"hy2_tun_kill_switch", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kKillSwitch}, true},
    {{"hy2_tun_connected", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kConnected}, false},
    {{"hy2_tun_during_stop", Engine::kHysteria2, Mode::kTunWithKillSwitch, Stage::kDuringStop}, false},
    // NaiveProxy writes its file right before the launch: the two stages are one.
    {{"naive_tun_start_returned", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kStartReturned}, false},
    {{"naive_tun_engine_started", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kEngineStarted}, false},
    {{"naive_tun_port_wait", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kPortWait}, false},
    {{"naive_tun_tun2socks_started", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kTun2socksStarted}, false},
    {{"naive_tun_routes", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kRoutes}, false},
    {{"naive_tun_kill_switch", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kKillSwitch}, false},
    {{"naive_tun_connected", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kConnected}, false},
    {{"naive_tun_during_stop", Engine::kNaiveProxy, Mode::kTunWithKillSwitch, Stage::kDuringStop}, false},
    {{"hy2_proxy_connected", Engine::kHysteria2, Mode::kSystemProxy, Stage::kConnected}, true},
    {{"hy2_proxy_during_stop", Engine::kHysteria2, Mode::kSystemProxy, Stage::kDuringStop}, false},
    {{"naive_proxy_connected", Engine::kNaiveProxy, Mode::kSystemProxy, Stage::kConnected}, false},
    {{"naive_proxy_during_stop", Engine::kNaiveProxy, Mode::kSystemProxy, Stage::kDuringStop}, false},
    {{"singbox_connected", Engine::kSingBox, Mode::kOwnRouting, Stage::kConnected}, true},
    // openvpn.exe sets up its own adapter and routes; the kill switch is ours.
    {{"openvpn_kill_switch_connected", Engine::kOpenVpn, Mode::kTunWithKillSwitch, Stage::kConnected}, false},
};

std::vector<Row> RowsToRun() {
  const char* wanted = std::getenv("KELVOR_KILLED_STAGES");
  const bool all = wanted != nullptr && std::string(wanted) == "all";
  std::vector<Row> rows;
  for (const TableRow& entry : kTable) {
    if (all || entry.always) rows.push_back(entry.row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, KilledAtStageTest, ::testing::ValuesIn(RowsToRun()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelvor::e2e
