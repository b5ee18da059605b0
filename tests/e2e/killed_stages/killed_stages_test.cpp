// KELVOR ended by TerminateProcess, as a crash ends it, at each stage of a
// connection, then started again from the same install folder. Whatever
// the stage, the second start must leave the machine as it was before the
// connection: no system proxy, the default outbound policy and no rule of
// the kill switch, no engine or tun2socks of the install folder running,
// and no file that holds the link's credentials.
//
// One row per ctest test, so the rows spread over the test lanes. Each row
// holds the connection at its stage with a fake told to hang (or never to
// become ready), kills KELVOR as soon as the stage is reached, reads what
// the kill left (which shows where it landed), and waits on the second
// start only until the machine is clean.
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
// kOwnRouting: the engine sets up its own adapter and routes, and no kill
// switch is asked for (sing-box has none; OpenVPN's is ours, and off).
// OpenVPN with the kill switch counts as kTunWithKillSwitch.
enum class Mode { kTunWithKillSwitch, kSystemProxy, kOwnRouting };

// In the order a connection passes them.
enum class Stage {
  kStartReturned,
  kConfigWritten,
  kEngineStarted,
  // The wait for the engine to be ready: the port probes, or OpenVPN's
  // reading of its log for the handshake.
  kPortWait,
  kTun2socksStarted,
  kRoutes,
  kKillSwitch,
  kConnected,
  kDuringStop,
};

struct EngineFacts;
using StartArgsOf = EncodableValue (*)(const EngineFacts& facts, bool kill_switch);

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
  // sing-box writes its file and launches its engine before "start"
  // answers; the routed engines leave both to their start worker.
  bool launches_before_reply;
};

EncodableValue RoutedStartArgs(const EngineFacts& facts, bool kill_switch) {
  return EncodableValue(EncodableMap{
      {EncodableValue("url"), EncodableValue(facts.link)},
      {EncodableValue("name"), EncodableValue("Killed")},
      {EncodableValue("dnsServers"), EncodableValue(EncodableList{EncodableValue("9.9.9.9")})},
      {EncodableValue("killSwitchEnabled"), EncodableValue(kill_switch)},
      {EncodableValue("excludedRoutes"),
       EncodableValue(EncodableList{EncodableValue("198.51.100.0/24")})},
  });
}

// OpenVPN takes the profile; "link" holds it here.
EncodableValue OpenVpnStartArgs(const EngineFacts& facts, bool kill_switch) {
  return EncodableValue(EncodableMap{
      {EncodableValue("ovpnConfig"), EncodableValue(facts.link)},
      {EncodableValue("name"), EncodableValue("Killed")},
      {EncodableValue("killSwitchEnabled"), EncodableValue(kill_switch)},
      {EncodableValue("blockLANTraffic"), EncodableValue(false)},
      {EncodableValue("excludedRoutes"),
       EncodableValue(EncodableList{EncodableValue("198.51.100.0/24")})},
  });
}

// sing-box takes the whole configuration; "link" holds it here.
EncodableValue SingBoxStartArgs(const EngineFacts& facts, bool /*kill_switch*/) {
  return EncodableValue(EncodableMap{{EncodableValue("config"), EncodableValue(facts.link)}});
}

// Secrets no binary of the install folder holds, so a scan for them finds
// only what KELVOR wrote.
const EngineFacts kHysteria2Facts = {
    kHysteria2, "hysteria2", "hysteria2", L"config.yaml",
    "hy2://Kq7-crash-secret@203.0.113.10:443?sni=example.com#Home", "Kq7-crash-secret",
    "127.0.0.1:10810", "KELVOR_HY2_KS_", 1, RoutedStartArgs, false};
const EngineFacts kNaiveFacts = {
    kNaiveProxy, "naive", "naiveproxy", L"naive_config.json",
    "naive+https://user:Zp4-crash-secret@203.0.113.20:443#Office", "Zp4-crash-secret",
    "127.0.0.1:10812", "KELVOR_NAIVE_KS_", 2, RoutedStartArgs, false};
const EngineFacts kSingBoxFacts = {
    "kelvor_app/tunnel/singbox", "sing-box", "singbox", L"config.json",
    "{\"log\": {\"level\": \"info\"}, \"inbounds\": [{\"type\": \"tun\"}], "
    "\"outbounds\": [{\"type\": \"vless\", \"uuid\": \"Sb3-crash-secret\"}]}",
    "Sb3-crash-secret", "", "", 1, SingBoxStartArgs, true};

const EngineFacts kOpenVpnFacts = {
    kOpenVpn, "openvpn", "openvpn", L"session.ovpn",
    "client\r\ndev tun\r\nremote \"198.51.100.7\" 1194 udp\r\n<key>\r\n"
    "-----BEGIN PRIVATE KEY-----\r\nOv5-crash-secret\r\n-----END PRIVATE KEY-----\r\n</key>\r\n",
    "Ov5-crash-secret", "", "KELVOR_OVPN_KS_", 3, OpenVpnStartArgs, false};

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
bool KillSwitchAsked(const Row& row) { return row.mode != Mode::kOwnRouting; }

// What the start-up clean-up of the first run is held at, for a row killed
// right after "start" answered: the OpenVPN hook, the last one, hangs on
// deleting its first rule, so the routed start workers wait at their gate
// for the clean-up (8 s) before they write or launch anything.
constexpr char kHeldCleanupRule[] = "KELVOR_OVPN_KS_";

// What holds the connection at the row's stage, from the start on.
std::string ScenarioBeforeStart(const Row& row) {
  const EngineFacts& facts = FactsOf(row.engine);
  // sing-box has nothing to hold before its stop: it writes and launches
  // before it answers, and counts as connected once its engine has lived
  // through its start-up window.
  if (row.engine == Engine::kSingBox) return "";
  switch (row.stage) {
    case Stage::kStartReturned:
      return std::string("netsh when \"delete rule\" when ") + kHeldCleanupRule + " hang\n";
    case Stage::kConfigWritten:
      // The Wintun clean-up runs between writing the file and the launch
      // (for OpenVPN after tapctl and session.ovpn).
      return "powershell hang\n";
    case Stage::kEngineStarted:
      // Keeps the worker in its wait for the engine: nothing after it can
      // come before the kill.
      return std::string(facts.tool) + " never-listen\n";
    case Stage::kPortWait:
      // openvpn.exe writes its first lines and never the success marker.
      if (row.engine == Engine::kOpenVpn) return "openvpn handshake silent\n";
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

// What holds the stop, written once the connection is up; sing-box's stop
// runs no tool and is caught by its timing instead.
std::string ScenarioBeforeStop(const Row& row) {
  if (row.engine == Engine::kSingBox) return "";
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

// The pid in "launched pid=N" on standard output; 0 when there is none.
uint32_t LaunchedPid(const std::string& out, const std::string& line_start) {
  const size_t at = out.find(line_start);
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::strtoul(out.c_str() + at + line_start.size(), nullptr, 10));
}

constexpr char kSingBoxLaunched[] = "KELVOR sing-box: launched pid=";
constexpr char kSingBoxStopping[] = "KELVOR sing-box: stopping...";
constexpr char kSingBoxStopped[] = "KELVOR sing-box: stopped";
// The line each routed start worker begins with.
constexpr char kWorkerStarted[] = "] starting for Killed";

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

  bool SawStatus(const std::string& word) {
    const std::vector<std::string> words = StatusWords(Events(facts().channel));
    return std::find(words.begin(), words.end(), word) != words.end();
  }

  // Starts the connection and returns once it has reached the row's stage,
  // with the stop (for the last stage) running on `stopper`. What it waits
  // for is read from the live KELVOR: the stage's records, lines and status.
  void ReachStage(std::thread& stopper) {
    const EngineFacts& f = facts();
    start_base_ = LastSequence();
    const uint64_t base = start_base_;
    const driver::MethodReply reply = Call(f.channel, "start", f.start_args(f, KillSwitchAsked(row())));
    ASSERT_TRUE(reply.ok());
    const auto tool_is = [](const char* tool) {
      return [tool](const FakeRecord& r) { return r.tool == tool; };
    };
    switch (row().stage) {
      case Stage::kStartReturned:
        // Sent before the answer (by sing-box's monitor right after it).
        ASSERT_TRUE(WaitForStatus(f.channel, "CONNECTING", kStageTimeout));
        if (f.launches_before_reply) {
          ASSERT_NE(LaunchedPid(run().Stdout(), kSingBoxLaunched), 0u) << "no launch before the answer";
          return;
        }
        // The worker has begun, and the clean-up that holds it at its gate
        // is held itself.
        ASSERT_TRUE(WaitForStdout(kWorkerStarted, kStageTimeout));
        ASSERT_TRUE(WaitForRecordAfter(0, [](const FakeRecord& r) {
          return r.tool == "netsh" && CommandHas(r, "delete rule") && CommandHas(r, kHeldCleanupRule);
        }).has_value());
        return;
      case Stage::kConfigWritten:
        ASSERT_TRUE(WaitForRecordAfter(base, tool_is("powershell")).has_value());
        return;
      case Stage::kEngineStarted:
        ASSERT_TRUE(WaitForRecordAfter(base, tool_is(f.tool)).has_value());
        if (row().engine == Engine::kSingBox) {
          // Its monitor counts it as connected after a start-up window of
          // 2.6 s; the kill must come before.
          ASSERT_TRUE(WaitForStatus(f.channel, "CONNECTING", kStageTimeout));
          ASSERT_FALSE(SawStatus("CONNECTED")) << "the start-up window passed before the kill";
        }
        return;
      case Stage::kPortWait:
        if (row().engine == Engine::kOpenVpn) {
          // The worker has read the engine's first lines from its log and
          // waits for the success marker.
          ASSERT_TRUE(WaitUntil(
              [&] {
                for (const std::string& line : NativeLines("OpenVPN/proc")) {
                  if (Has(line, "UDPv4 link remote")) return true;
                }
                return false;
              },
              kStageTimeout));
          return;
        }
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
      case Stage::kDuringStop:
        ReachStop(stopper);
        return;
    }
  }

  void ReachStop(std::thread& stopper) {
    const EngineFacts& f = facts();
    ASSERT_EQ(WaitForOutcomeOn(f.channel, kStageTimeout), "CONNECTED");
    if (row().engine == Engine::kSingBox) {
      // sing-box's stop first joins its monitor, which waits up to a second
      // for the engine between ticks; asked right after a tick, the stop
      // spends most of that second before it ends the engine.
      ASSERT_EQ(WaitForOneOf(f.channel, {"CONNECTED"}, kStageTimeout), "CONNECTED");
    } else {
      fakes::WriteScenario(records(), ScenarioBeforeStop(row()));
    }
    const uint64_t before_stop = LastSequence();
    // The stop does not return while its command hangs; the call ends
    // with the process.
    stopper = std::thread([this, channel = std::string(f.channel)] {
      driver().Invoke(channel, "stop", EncodableValue(), std::chrono::seconds(60));
    });
    if (row().engine == Engine::kSingBox) {
      ASSERT_TRUE(WaitUntil([&] { return Has(run().Stdout(), kSingBoxStopping); }, kStageTimeout, 5ms));
      return;
    }
    const char* held = Tun(row()) ? "netsh" : "ipconfig";
    ASSERT_TRUE(WaitForRecordAfter(before_stop, [&](const FakeRecord& r) {
      return r.tool == held && (!Tun(row()) || CommandHas(r, "delete rule"));
    }).has_value());
  }

  // What the kill left, read once KELVOR has ended and before the second
  // start: shows where the kill landed, and that the row leaves the second
  // start something to repair.
  void ExpectStageLeftovers() {
    const Stage stage = row().stage;
    const std::vector<FakeRecord> all = Records();
    const std::vector<FakeRecord> engines = fakes::RecordsOf(all, facts().tool);
    const std::string out = run().Stdout();
    if (stage == Stage::kStartReturned) {
      if (facts().launches_before_reply) {
        EXPECT_TRUE(std::filesystem::exists(ConfigFile())) << "no configuration at the kill";
        const uint32_t pid = LaunchedPid(out, kSingBoxLaunched);
        EXPECT_TRUE(pid != 0 && ProcessAlive(pid)) << "engine gone at the kill";
      } else {
        // Killed while the worker waited at its gate: nothing written or
        // launched, not even the Wintun clean-up or tapctl.
        EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "the worker got past its gate";
        for (const FakeRecord& r : all) {
          if (r.sequence <= start_base_) continue;
          EXPECT_TRUE(r.tool != facts().tool && r.tool != "powershell" && r.tool != "tapctl")
              << "the worker got past its gate: " << r.command_line;
        }
      }
    }
    if (stage >= Stage::kConfigWritten) {
      EXPECT_TRUE(std::filesystem::exists(ConfigFile())) << "no configuration at the kill";
    }
    if (row().engine == Engine::kOpenVpn && stage >= Stage::kConfigWritten) {
      // The adapter (tapctl lists it, or makes it) comes before the profile.
      EXPECT_FALSE(fakes::RecordsOf(all, "tapctl").empty()) << "no tapctl before session.ovpn";
    }
    if (stage >= Stage::kEngineStarted) {
      ASSERT_FALSE(engines.empty());
      if (stage < Stage::kDuringStop || Tun(row())) {
        EXPECT_TRUE(ProcessAlive(engines.back().pid)) << "engine gone at the kill";
      }
    }
    if (Tun(row()) && stage < Stage::kTun2socksStarted) {
      EXPECT_TRUE(fakes::RecordsOf(all, "tun2socks").empty()) << "killed after tun2socks started";
    }
    if (Tun(row()) && stage >= Stage::kKillSwitch) {
      EXPECT_TRUE(MarkerSet(L"KillSwitchActive"));
      const FirewallState firewall = ReplayFirewall(all);
      // The stop puts the policy back first and then deletes the rules.
      if (stage != Stage::kDuringStop) {
        EXPECT_EQ(firewall.policy, "blockinbound,blockoutbound");
      }
      EXPECT_FALSE(firewall.rules.empty());
    }
    if (row().mode == Mode::kSystemProxy) {
      const std::optional<RegistryValue> proxy =
          ReadValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
      const bool on = proxy && proxy->dword() == std::optional<DWORD>(1);
      if (stage == Stage::kConnected) {
        EXPECT_TRUE(MarkerSet(L"ProxyActive"));
        EXPECT_TRUE(on) << "system proxy not on";
      } else if (stage < Stage::kConnected) {
        // The proxy is the last step before "connected".
        EXPECT_FALSE(on) << "killed after the system proxy was set";
      }
    }
    if (row().engine == Engine::kSingBox && stage == Stage::kDuringStop) {
      // Killed while its stop ran: begun, not ended, the file not yet
      // deleted (checked above).
      EXPECT_TRUE(Has(out, kSingBoxStopping));
      EXPECT_FALSE(Has(out, kSingBoxStopped)) << "the stop had ended before the kill";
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

  // The last record before "start" was called.
  uint64_t start_base_ = 0;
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
  const double reached = SecondsSince(begin);

  run().process().Terminate(1);
  ASSERT_TRUE(run().process().WaitExit(10s).has_value());
  ExpectStageLeftovers();
  if (HasFatalFailure()) return;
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
// tun2socks, NaiveProxy or OpenVPN waits for two or three hooks of the
// clean-up. The test bed runs, of each engine, a row that costs least for
// what it shows: Hysteria2's file before its engine exists and its system
// proxy, NaiveProxy's system proxy with its file, sing-box's file,
// OpenVPN's engine in its handshake with session.ovpn; and the one
// kill-switch row that leaves most behind (policy, rules, marker, engine,
// tun2socks, routes, file). The whole table runs with
// KELVOR_KILLED_STAGES=all in the environment. The rows are read when ctest
// lists the binary's tests, which it does again only after the binary has
// changed: touch it after switching the variable.
struct TableRow {
  Row row;
  bool always;
};

constexpr Mode kTun = Mode::kTunWithKillSwitch;
constexpr Mode kProxy = Mode::kSystemProxy;
constexpr Mode kOwn = Mode::kOwnRouting;

const TableRow kTable[] = {
    {{"hy2_tun_start_returned", Engine::kHysteria2, kTun, Stage::kStartReturned}, false},
    {{"hy2_tun_config_written", Engine::kHysteria2, kTun, Stage::kConfigWritten}, true},
    {{"hy2_tun_engine_started", Engine::kHysteria2, kTun, Stage::kEngineStarted}, false},
    {{"hy2_tun_port_wait", Engine::kHysteria2, kTun, Stage::kPortWait}, false},
    {{"hy2_tun_tun2socks_started", Engine::kHysteria2, kTun, Stage::kTun2socksStarted}, false},
    {{"hy2_tun_routes", Engine::kHysteria2, kTun, Stage::kRoutes}, false},
    {{"hy2_tun_kill_switch", Engine::kHysteria2, kTun, Stage::kKillSwitch}, true},
    {{"hy2_tun_connected", Engine::kHysteria2, kTun, Stage::kConnected}, false},
    {{"hy2_tun_during_stop", Engine::kHysteria2, kTun, Stage::kDuringStop}, false},
    // NaiveProxy writes its file right before the launch: the two stages are one.
    {{"naive_tun_start_returned", Engine::kNaiveProxy, kTun, Stage::kStartReturned}, false},
    {{"naive_tun_engine_started", Engine::kNaiveProxy, kTun, Stage::kEngineStarted}, false},
    {{"naive_tun_port_wait", Engine::kNaiveProxy, kTun, Stage::kPortWait}, false},
    {{"naive_tun_tun2socks_started", Engine::kNaiveProxy, kTun, Stage::kTun2socksStarted}, false},
    {{"naive_tun_routes", Engine::kNaiveProxy, kTun, Stage::kRoutes}, false},
    {{"naive_tun_kill_switch", Engine::kNaiveProxy, kTun, Stage::kKillSwitch}, false},
    {{"naive_tun_connected", Engine::kNaiveProxy, kTun, Stage::kConnected}, false},
    {{"naive_tun_during_stop", Engine::kNaiveProxy, kTun, Stage::kDuringStop}, false},
    // System proxy: no tun2socks, routes or kill switch between the engine
    // and "connected".
    {{"hy2_proxy_start_returned", Engine::kHysteria2, kProxy, Stage::kStartReturned}, false},
    {{"hy2_proxy_config_written", Engine::kHysteria2, kProxy, Stage::kConfigWritten}, false},
    {{"hy2_proxy_engine_started", Engine::kHysteria2, kProxy, Stage::kEngineStarted}, false},
    {{"hy2_proxy_port_wait", Engine::kHysteria2, kProxy, Stage::kPortWait}, false},
    {{"hy2_proxy_connected", Engine::kHysteria2, kProxy, Stage::kConnected}, true},
    {{"hy2_proxy_during_stop", Engine::kHysteria2, kProxy, Stage::kDuringStop}, false},
    {{"naive_proxy_start_returned", Engine::kNaiveProxy, kProxy, Stage::kStartReturned}, false},
    {{"naive_proxy_engine_started", Engine::kNaiveProxy, kProxy, Stage::kEngineStarted}, false},
    {{"naive_proxy_port_wait", Engine::kNaiveProxy, kProxy, Stage::kPortWait}, false},
    {{"naive_proxy_connected", Engine::kNaiveProxy, kProxy, Stage::kConnected}, true},
    {{"naive_proxy_during_stop", Engine::kNaiveProxy, kProxy, Stage::kDuringStop}, false},
    // sing-box writes its file and launches its engine before "start"
    // answers; "engine started" is its start-up window, before "connected".
    {{"singbox_start_returned", Engine::kSingBox, kOwn, Stage::kStartReturned}, false},
    {{"singbox_engine_started", Engine::kSingBox, kOwn, Stage::kEngineStarted}, false},
    {{"singbox_connected", Engine::kSingBox, kOwn, Stage::kConnected}, true},
    {{"singbox_during_stop", Engine::kSingBox, kOwn, Stage::kDuringStop}, false},
    // openvpn.exe sets up its own adapter and routes; the kill switch is
    // ours ("tun": asked for). Its adapter (tapctl) comes before
    // session.ovpn, and its wait for the engine is the handshake in its log.
    {{"openvpn_tun_start_returned", Engine::kOpenVpn, kTun, Stage::kStartReturned}, false},
    {{"openvpn_tun_config_written", Engine::kOpenVpn, kTun, Stage::kConfigWritten}, false},
    {{"openvpn_tun_engine_started", Engine::kOpenVpn, kTun, Stage::kEngineStarted}, false},
    {{"openvpn_tun_handshake", Engine::kOpenVpn, kTun, Stage::kPortWait}, true},
    {{"openvpn_tun_kill_switch", Engine::kOpenVpn, kTun, Stage::kKillSwitch}, false},
    {{"openvpn_tun_connected", Engine::kOpenVpn, kTun, Stage::kConnected}, false},
    {{"openvpn_tun_during_stop", Engine::kOpenVpn, kTun, Stage::kDuringStop}, false},
    {{"openvpn_no_kill_switch_connected", Engine::kOpenVpn, kOwn, Stage::kConnected}, false},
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
