// Start-up repair after a crashed run, as the machine sees it: the registry
// markers and values, the standard-error lines, the netsh runs that the
// fake records, and when all this happens relative to the engine.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "setting_change_windows.h"

namespace kelvor::e2e {
namespace {

using fakes::FakeRecord;

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

constexpr char kProxyLine[] =
    "KELVOR: detected stale system-proxy from previous crashed session, resetting "
    "HKCU\\\xE2\x80\xA6\\Internet Settings\\ProxyEnable=0";
constexpr char kKillSwitchLine[] =
    "KELVOR: detected stale kill-switch from previous crashed session, restoring default "
    "outbound policy";

// The rules the repair deletes, in its order.
const char* const kRules[] = {
    "KELVOR_OVPN_KS_BLOCK_LAN",         "KELVOR_OVPN_KS_BLOCK_WLAN",
    "KELVOR_OVPN_KS_BLOCK_OUT",         "KELVOR_OVPN_KS_BLOCK_IN",
    "KELVOR_OVPN_KS_ALLOW_LO",          "KELVOR_OVPN_KS_ALLOW_MCAST",
    "KELVOR_OVPN_KS_ALLOW_TUN",         "KELVOR_OVPN_KS_ALLOW_TUN_LOCAL",
    "KELVOR_OVPN_KS_ALLOW_TUN_SUBNET",  "KELVOR_OVPN_KS_ALLOW_VPN",
    "KELVOR_OVPN_KS_ALLOW_PROG",        "KELVOR_OVPN_KS_ALLOW_DHCP",
    "KELVOR_NAIVE_KS_BLOCK_OUT",        "KELVOR_NAIVE_KS_BLOCK_IN",
    "KELVOR_NAIVE_KS_ALLOW_LO",         "KELVOR_NAIVE_KS_ALLOW_MCAST",
    "KELVOR_NAIVE_KS_ALLOW_TUN",        "KELVOR_NAIVE_KS_ALLOW_TUN_LOCAL",
    "KELVOR_NAIVE_KS_ALLOW_TUN_SUBNET", "KELVOR_NAIVE_KS_ALLOW_VPN",
    "KELVOR_NAIVE_KS_ALLOW_PROG",       "KELVOR_NAIVE_KS_ALLOW_DHCP",
    "KELVOR_HY2_KS_BLOCK_OUT",          "KELVOR_HY2_KS_BLOCK_IN",
    "KELVOR_HY2_KS_ALLOW_LO",           "KELVOR_HY2_KS_ALLOW_MCAST",
    "KELVOR_HY2_KS_ALLOW_TUN",          "KELVOR_HY2_KS_ALLOW_TUN_LOCAL",
    "KELVOR_HY2_KS_ALLOW_TUN_SUBNET",   "KELVOR_HY2_KS_ALLOW_VPN",
    "KELVOR_HY2_KS_ALLOW_PROG",         "KELVOR_HY2_KS_ALLOW_TUN2SOCKS",
    "KELVOR_HY2_KS_ALLOW_DHCP",
};
constexpr size_t kRuleCount = sizeof(kRules) / sizeof(kRules[0]);

// The netsh arguments of the repair, in order: the policy, then each rule.
std::vector<std::vector<std::string>> ExpectedNetshArguments() {
  std::vector<std::vector<std::string>> expected;
  expected.push_back({"advfirewall", "set", "allprofiles", "firewallpolicy",
                      "blockinbound,allowoutbound"});
  for (const char* rule : kRules) {
    expected.push_back({"advfirewall", "firewall", "delete", "rule", std::string("name=") + rule});
  }
  return expected;
}

std::vector<std::string> ArgumentsOf(const FakeRecord& record) {
  if (record.argv.empty()) return {};
  return std::vector<std::string>(record.argv.begin() + 1, record.argv.end());
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

std::optional<DWORD> DwordAt(const wchar_t* key, const wchar_t* name) {
  const std::optional<RegistryValue> value = ReadValue(HKEY_CURRENT_USER, key, name);
  return value ? value->dword() : std::nullopt;
}

std::optional<std::wstring> StringAt(const wchar_t* key, const wchar_t* name) {
  const std::optional<RegistryValue> value = ReadValue(HKEY_CURRENT_USER, key, name);
  return value ? value->string() : std::nullopt;
}

std::vector<FakeRecord> NetshRecords(KelvorRun& run) {
  return fakes::RecordsOf(fakes::ReadRecords(run.folder().records()), "netsh");
}

// What the machine looked like the moment the engine said hello: recovery
// runs before the engine exists, and the start-up cleanup (which may clear
// "KillSwitchActive" and run netsh itself) only after, so the state is read
// first thing.
struct AtHello {
  bool connected = false;
  std::optional<RegistryValue> kill_switch_marker;
  std::optional<RegistryValue> proxy_marker;
  std::vector<FakeRecord> netsh;
};

AtHello StartAndSnapshotAtHello(KelvorRun& run, std::chrono::milliseconds timeout) {
  AtHello state;
  run.Start();
  state.connected = run.driver().WaitForConnection(timeout);
  state.kill_switch_marker = ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive");
  state.proxy_marker = ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive");
  state.netsh = NetshRecords(run);
  return state;
}

// A start that repairs the kill switch runs 34 netsh commands before its
// window and its engine exist: on a busy machine each can take a second or
// more, so the wait is generous; it bounds a hang, it does not time the repair.
constexpr std::chrono::seconds kRepairingStartWait{180};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ExpectTheKillSwitchRepair(const std::vector<FakeRecord>& netsh) {
  const auto expected = ExpectedNetshArguments();
  ASSERT_GE(netsh.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ArgumentsOf(netsh[i]), expected[i]) << "netsh run " << i + 1;
  }
  // The quotes around the rule name reach netsh as written.
  for (size_t i = 0; i < kRuleCount; ++i) {
    const std::string tail = std::string("name=\"") + kRules[i] + "\"";
    const std::string line = TrimmedRight(netsh[i + 1].command_line);
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
  }
}

// The user's proxy settings and the KELVOR key, put back after each test.
class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"}) {
      saved_.push_back({name, ReadValue(HKEY_CURRENT_USER, kInternetSettings, name)});
    }
  }
  void TearDown() override {
    DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
    for (const auto& [name, value] : saved_) {
      WriteValue(HKEY_CURRENT_USER, kInternetSettings, name, value);
    }
  }

  static void SetProxyInUse() {
    SetDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 1);
    SetString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", L"127.0.0.1:10808");
    SetString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride", L"<local>;10.*");
  }
  static void ExpectProxyOffWithItsSettingsKept() {
    EXPECT_EQ(DwordAt(kInternetSettings, L"ProxyEnable"), std::optional<DWORD>(0));
    EXPECT_EQ(StringAt(kInternetSettings, L"ProxyServer"),
              std::optional<std::wstring>(L"127.0.0.1:10808"));
    EXPECT_EQ(StringAt(kInternetSettings, L"ProxyOverride"),
              std::optional<std::wstring>(L"<local>;10.*"));
  }

  std::vector<std::pair<std::wstring, std::optional<RegistryValue>>> saved_;
};

// Ends the run once the test has seen what it came for: closing would wait
// for the whole start-up cleanup, which has nothing to do with the repair.
void EndRun(KelvorRun& run) { run.process().Terminate(1); }

// Ends fakes that the test told to hang, by the pids of their records.
void TerminateRecordedRuns(const std::vector<FakeRecord>& records) {
  for (const FakeRecord& record : records) {
    OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, record.pid));
    if (!process) continue;
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
}

TEST_F(RecoveryTest, StaleKillSwitchIsRepairedBeforeTheEngineExists) {
  SetDword(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive", 1);
  KelvorRun run("recover-kill-switch");
  // A cmd.exe beside KELVOR.exe must not be the one that runs the repair.
  std::filesystem::copy_file(run.folder().tools() / L"netsh.exe", run.folder().root() / L"cmd.exe");

  const AtHello at_hello = StartAndSnapshotAtHello(run, kRepairingStartWait);
  ASSERT_TRUE(at_hello.connected);

  ExpectTheKillSwitchRepair(at_hello.netsh);
  EXPECT_FALSE(at_hello.kill_switch_marker.has_value());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
  EXPECT_TRUE(fakes::RecordsOf(fakes::ReadRecords(run.folder().records()), "cmd").empty());
  EXPECT_TRUE(Contains(SplitLines(run.Stderr()), kKillSwitchLine)) << run.Stderr();
  EndRun(run);
}

// Each repair command has its own bound: the policy 5 s, a rule 3 s. A
// netsh that never ends costs that much and no more, and the repair goes on.
TEST_F(RecoveryTest, HangingNetshDelaysTheStartOnlyByItsBound) {
  SetDword(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive", 1);
  KelvorRun run("recover-hang");
  const std::filesystem::path records = run.folder().records();
  fakes::WriteScenario(records,
                       "netsh when firewallpolicy hang\n"
                       "netsh when KELVOR_NAIVE_KS_ALLOW_DHCP hang\n");

  run.Start();
  // The start-up cleanup runs the same commands later: once the second hang
  // has begun, netsh behaves again for everyone after it.
  const auto second_hang = fakes::WaitForRecord(
      records,
      [](const FakeRecord& r) {
        return r.command_line.find("KELVOR_NAIVE_KS_ALLOW_DHCP") != std::string::npos;
      },
      kRepairingStartWait);
  fakes::WriteScenario(records, "");
  ASSERT_TRUE(second_hang.has_value());
  const bool connected = run.driver().WaitForConnection(kRepairingStartWait);
  const std::vector<FakeRecord> netsh = NetshRecords(run);
  ASSERT_TRUE(connected);
  ExpectTheKillSwitchRepair(netsh);
  ASSERT_GE(netsh.size(), kRuleCount + 1);

  // Recovery gives up on a hung command after its bound and starts the next
  // one. The bound runs from cmd's launch and a record is written when
  // netsh is up, so the gap after a hung run is its bound plus what it takes
  // to start cmd and netsh once more; a command not waited for at all would
  // leave only that. What a launch takes depends on the machine's load, so
  // it is read off the gaps between the ordinary commands of the same run.
  auto gap_after = [&](size_t i) {
    return std::chrono::microseconds(netsh[i + 1].time_us - netsh[i].time_us);
  };
  std::vector<std::chrono::microseconds> ordinary;
  for (size_t i = 1; i < kRuleCount; ++i) {
    if (i != 22) ordinary.push_back(gap_after(i));
  }
  const auto slowest_launch = *std::max_element(ordinary.begin(), ordinary.end());
  constexpr auto kSlack = 2s;
  EXPECT_GE(gap_after(0), 5s / 2);
  EXPECT_LT(gap_after(0), 5s + slowest_launch + kSlack);
  EXPECT_GE(gap_after(22), 3s / 2);
  EXPECT_LT(gap_after(22), 3s + slowest_launch + kSlack);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());
  // The two hung runs are left running on their own, as a repair command
  // that outlives its wait is; every other repair command ended by itself.
  std::vector<FakeRecord> hung;
  for (size_t i = 0; i <= kRuleCount; ++i) {
    if (!netsh[i].exit_code) hung.push_back(netsh[i]);
  }
  ASSERT_EQ(hung.size(), 2u);
  EXPECT_EQ(hung[0].sequence, netsh[0].sequence);
  EXPECT_EQ(hung[1].sequence, second_hang->sequence);
  TerminateRecordedRuns(hung);
  EndRun(run);
}

TEST_F(RecoveryTest, StaleProxyIsSwitchedOffAndOtherProgramsAreTold) {
  SetProxyInUse();
  SetDword(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive", 1);
  SettingChangeListener listener;
  // Must not hold the start up. Gone once KELVOR is up: looking for
  // KELVOR's window reads every window's title, which a hung window of this
  // process would never answer.
  std::optional<HungWindow> hung(std::in_place);
  KelvorRun run("recover-proxy");
  const AtHello at_hello = StartAndSnapshotAtHello(run, 30s);
  hung.reset();
  ASSERT_TRUE(at_hello.connected);

  ExpectProxyOffWithItsSettingsKept();
  EXPECT_FALSE(at_hello.proxy_marker.has_value());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
  const std::vector<std::string> lines = SplitLines(run.Stderr());
  EXPECT_TRUE(Contains(lines, kProxyLine)) << run.Stderr();
  EXPECT_FALSE(Contains(lines, kKillSwitchLine));
  EXPECT_TRUE(at_hello.netsh.empty());

  const auto changes = listener.changes();
  EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                          [](const auto& change) { return change.section == L"internet"; }));
  EndRun(run);
}

TEST_F(RecoveryTest, BothMarkersRepairTheProxyFirst) {
  SetProxyInUse();
  SetDword(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive", 1);
  SetDword(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive", 1);
  SettingChangeListener listener;
  KelvorRun run("recover-both");
  const AtHello at_hello = StartAndSnapshotAtHello(run, kRepairingStartWait);
  ASSERT_TRUE(at_hello.connected);
  const std::vector<FakeRecord>& netsh = at_hello.netsh;

  const std::vector<std::string> lines = SplitLines(run.Stderr());
  const auto proxy_line = std::find(lines.begin(), lines.end(), kProxyLine);
  const auto kill_switch_line = std::find(lines.begin(), lines.end(), kKillSwitchLine);
  ASSERT_NE(proxy_line, lines.end()) << run.Stderr();
  ASSERT_NE(kill_switch_line, lines.end()) << run.Stderr();
  EXPECT_LT(proxy_line, kill_switch_line);

  // The other programs heard of the proxy before the first netsh ran.
  ExpectTheKillSwitchRepair(netsh);
  const auto changes = listener.changes();
  const auto told = std::find_if(changes.begin(), changes.end(),
                                 [](const auto& change) { return change.section == L"internet"; });
  ASSERT_NE(told, changes.end());
  ASSERT_FALSE(netsh.empty());
  EXPECT_LT(told->time_us, netsh.front().time_us);

  ExpectProxyOffWithItsSettingsKept();
  EXPECT_FALSE(at_hello.proxy_marker.has_value());
  EXPECT_FALSE(at_hello.kill_switch_marker.has_value());
  EndRun(run);
}

// Only a non-zero REG_DWORD is a marker; anything else is left alone.
TEST_F(RecoveryTest, MarkerOfAnotherTypeOrZeroTriggersNothing) {
  struct Case {
    const wchar_t* marker;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  const std::vector<BYTE> one_as_text = {'1', 0, 0, 0};  // L"1"
  const std::vector<Case> cases = {
      {L"KillSwitchActive", REG_SZ, one_as_text},
      {L"KillSwitchActive", REG_DWORD, {0, 0, 0, 0}},
      {L"KillSwitchActive", REG_BINARY, {1, 0, 0, 0}},
      {L"ProxyActive", REG_SZ, one_as_text},
      {L"ProxyActive", REG_DWORD, {0, 0, 0, 0}},
      {L"ProxyActive", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.marker, c.marker + wcslen(c.marker))
                                    << " type " << c.type);
    DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
    SetProxyInUse();
    RegistryValue marker;
    marker.type = c.type;
    marker.bytes = c.bytes;
    WriteValue(HKEY_CURRENT_USER, kKelvorKey, c.marker, marker);

    KelvorRun run("recover-none");
    const AtHello at_hello = StartAndSnapshotAtHello(run, 30s);
    ASSERT_TRUE(at_hello.connected);
    EXPECT_TRUE(at_hello.netsh.empty());
    const std::optional<RegistryValue>& after = std::wstring(c.marker) == L"ProxyActive"
                                                    ? at_hello.proxy_marker
                                                    : at_hello.kill_switch_marker;
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->type, c.type);
    EXPECT_EQ(after->bytes, c.bytes);
    EXPECT_EQ(DwordAt(kInternetSettings, L"ProxyEnable"), std::optional<DWORD>(1));
    EndRun(run);
    EXPECT_EQ(run.Stderr().find("KELVOR: detected"), std::string::npos) << run.Stderr();
  }
}

TEST_F(RecoveryTest, CleanStartCreatesNoKeyAndRunsNoRepair) {
  KelvorRun run("recover-clean");
  const AtHello at_hello = StartAndSnapshotAtHello(run, 30s);
  ASSERT_TRUE(at_hello.connected);
  EXPECT_TRUE(at_hello.netsh.empty());
  // A whole run, start-up cleanup included.
  EXPECT_EQ(run.CloseAndWait(180s), std::optional<DWORD>(0));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
  EXPECT_EQ(run.Stderr().find("KELVOR: detected"), std::string::npos) << run.Stderr();
}

// A run that dies with both changes applied leaves its markers behind; the
// next start repairs both before its window exists.
TEST_F(RecoveryTest, StartAfterAKilledRunRepairsBothBeforeTheWindow) {
  {
    KelvorRun crashed("recover-crashed");
    ASSERT_TRUE(crashed.StartAndWaitForWindow());
    SetProxyInUse();
    SetDword(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive", 1);
    SetDword(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive", 1);
    crashed.process().Terminate(1);
    ASSERT_FALSE(crashed.process().Running());
  }
  ASSERT_EQ(DwordAt(kKelvorKey, L"KillSwitchActive"), std::optional<DWORD>(1));
  ASSERT_EQ(DwordAt(kKelvorKey, L"ProxyActive"), std::optional<DWORD>(1));

  KelvorRun next("recover-next");
  next.Start();
  HWND window = WaitForTopLevelWindow(L"ORMELA", next.process().pid(), kRepairingStartWait);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive").has_value());
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());
  ExpectProxyOffWithItsSettingsKept();
  ExpectTheKillSwitchRepair(NetshRecords(next));
  EndRun(next);
}

}  // namespace
}  // namespace kelvor::e2e
