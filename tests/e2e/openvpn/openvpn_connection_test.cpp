// OpenVPN connections end to end, through the fake openvpn.exe and
// tapctl.exe: the profile openvpn.exe is given, the adapter made and then
// reused, the launch, both success markers, the kill switch on the
// placeholder address, and every way a start fails. No road leaves
// "session.ovpn" (it holds the profile's keys) or an engine behind.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "openvpn_profile.h"
#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kOutcomeTimeout = std::chrono::seconds(60);
constexpr char kDash[] = "\xE2\x80\x94";

// CR LF and LF lines, a script hook, an inline key whose secret must stay
// in the file only.
const std::string kProfile =
    "client\r\n"
    "dev tun\r\n"
    "remote \"198.51.100.7\" 1194 udp\r\n"
    "up C:\\\\Users\\\\Public\\\\evil.bat\n"
    "<key>\n"
    "-----BEGIN PRIVATE KEY-----\n"
    "S3CR3TKEYMATERIAL\n"
    "-----END PRIVATE KEY-----\n"
    "</key>\n";

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

EncodableValue StartArgs(const std::string& profile, bool kill_switch, bool block_lan) {
  return EncodableValue(EncodableMap{
      {Text("ovpnConfig"), Text(profile)},
      {Text("name"), Text("Office")},
      {Text("killSwitchEnabled"), EncodableValue(kill_switch)},
      {Text("blockLANTraffic"), EncodableValue(block_lan)},
      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("198.51.100.0/24")})},
  });
}

class OpenVpnConnectionTest : public RoutedTest {
 protected:
  void PrepareRun(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(ConfigFile(), ignored);
    std::filesystem::remove(LogFile(), ignored);
    Prepare(name);
  }
  void LaunchRun(const std::string& scenario) {
    fakes::WriteScenario(records(), scenario);
    Launch();
    ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", 120s));
    Listen(kOpenVpn);
  }

  std::filesystem::path ConfigFile() const { return EngineDataFolder("openvpn") / L"session.ovpn"; }
  std::filesystem::path LogFile() const { return EngineDataFolder("openvpn") / L"openvpn.log"; }
  std::string Root() const { return Utf8Path(run_->folder().root()); }
  std::string Tapctl() const { return Root() + "\\tapctl.exe"; }
  std::vector<FakeRecord> EngineRecords() const { return fakes::RecordsOf(Records(), "openvpn"); }
  std::vector<std::string> TapctlCommands() const {
    std::vector<std::string> lines;
    for (const FakeRecord& r : fakes::RecordsOf(Records(), "tapctl")) lines.push_back(r.command_line);
    return lines;
  }

  void Start(const std::string& profile, bool kill_switch = false, bool block_lan = false) {
    const driver::MethodReply reply = Call(kOpenVpn, "start", StartArgs(profile, kill_switch, block_lan));
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value.IsNull());
  }

  size_t CountNative(const std::string& text) const {
    const std::vector<std::string> lines = NativeLines("OpenVPN/native");
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
  }
  void ExpectNativeLinesInOrder(const std::vector<std::string>& expected) {
    RoutedTest::ExpectNativeLinesInOrder("OpenVPN/native", expected);
  }

  // Every openvpn.exe of the run has ended and the profile is gone.
  void ExpectNothingLeft() {
    for (const FakeRecord& r : EngineRecords()) EXPECT_TRUE(WaitProcessGone(r.pid, 5s)) << "openvpn pid " << r.pid;
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  }

  // A start that must fail: "CONNECTING", then "DISCONNECTED" and nothing
  // of it left.
  void StartAndExpectFailure(const std::string& scenario, const std::string& native_line) {
    SCOPED_TRACE(native_line);
    const size_t before = CountNative(native_line);
    fakes::WriteScenario(records(), scenario);
    Start(kProfile);
    ASSERT_EQ(WaitForOutcomeOn(kOpenVpn, kOutcomeTimeout), "DISCONNECTED");
    EXPECT_TRUE(WaitUntil([&] { return CountNative(native_line) == before + 1; }, 5s));
    ExpectNothingLeft();
    EXPECT_EQ(Call(kOpenVpn, "status").value, Text("DISCONNECTED"));
  }
};

TEST_F(OpenVpnConnectionTest, MainRoadMakesTheAdapterThenReusesItAndStopLeavesNothing) {
  PrepareRun("ovpn-main-road");
  // Only an adapter whose name begins with ours exists, and a previous
  // run's log says it failed: neither may decide this start.
  fakes::AddWorldAdapter(fakes::WorldFolder(records()), "KELVOR-OpenVPN-old", 0);
  std::filesystem::create_directories(EngineDataFolder("openvpn"));
  {
    std::ofstream old(LogFile(), std::ios::binary);
    old << std::string(4000, '#') << "\r\nOLD RUN: AUTH: Received control message: AUTH_FAILED\r\n";
  }
  LaunchRun("openvpn listen-after 800");
  Start(kProfile, /*kill_switch=*/true, /*block_lan=*/true);
  ASSERT_EQ(WaitForOutcomeOn(kOpenVpn, kOutcomeTimeout), "CONNECTED");
  EXPECT_EQ(Call(kOpenVpn, "status").value, Text("CONNECTED"));
  ASSERT_TRUE(WaitForStdout(std::string("[OpenVPN/native] CONNECTED ") + kDash + " tunnel up", 5s));

  EXPECT_THAT(TapctlCommands(), ElementsAre("\"" + Tapctl() + "\" list",
                                            "\"" + Tapctl() + "\" create --hwid wintun --name \"KELVOR-OpenVPN\""));
  const std::vector<FakeRecord> engines = EngineRecords();
  ASSERT_EQ(engines.size(), 1u);
  const FakeRecord& engine = engines[0];
  const std::string config = Utf8Path(ConfigFile());
  const std::string log = Utf8Path(LogFile());
  EXPECT_EQ(engine.command_line, "\"" + Root() + "\\openvpn.exe\" --config \"" + config + "\" --log \"" + log +
                                     "\" --verb 3");
  EXPECT_EQ(engine.current_directory, Root());

  // The profile openvpn.exe read: the hook commented out, the key kept,
  // each line's own end, then the floor, the adapter lines and the LAN
  // filters in CR LF.
  ASSERT_EQ(engine.configs.size(), 1u);
  const std::string given = ReadFileBytes(engine.configs[0].copy);
  EXPECT_EQ(given, AppendSecurityFloor(SanitizeOvpnConfig(kProfile).text, true));
  EXPECT_EQ(given.substr(0, given.find("\r\n# KELVOR: hard")),
            "client\r\ndev tun\r\nremote \"198.51.100.7\" 1194 udp\r\n"
            "# KELVOR-blocked: up C:\\\\Users\\\\Public\\\\evil.bat\n<key>\n-----BEGIN PRIVATE KEY-----\n"
            "S3CR3TKEYMATERIAL\n-----END PRIVATE KEY-----\n</key>\n");
  EXPECT_THAT(given, HasSubstr("\r\ndev-node \"KELVOR-OpenVPN\"\r\n"));
  EXPECT_THAT(given, ::testing::EndsWith("pull-filter ignore route 192.168.0.0 255.255.0.0\r\n"));
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));

  ExpectNativeLinesInOrder({
      "Start name=Office config_bytes=" + std::to_string(kProfile.size()) + " block_lan=1 kill_switch=1",
      "ovpn sanitizer: 1 dangerous directive(s) stripped from inbound config",
      "extracted server ip=198.51.100.7",
      "creating Wintun adapter 'KELVOR-OpenVPN' via tapctl.exe ...",
      "config written to " + config,
      "launching openvpn.exe (config+log paths in args)",
      "openvpn.exe started pid=" + std::to_string(engine.pid),
      std::string("handshake OK ") + kDash + " Initialization Sequence Completed",
      "warning: could not detect wintun IP after 1s, kill-switch will use placeholder 10.255.3.2",
      "kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, server=198.51.100.7, "
      "tun=10.255.3.2/32+subnet, ovpn-exe, dhcp)",
      std::string("CONNECTED ") + kDash + " tunnel up",
  });
  EXPECT_TRUE(WaitForStdout("[OpenVPN/native] tapctl create OK (output: {", 0s));
  // Only this run's log lines, without their CR.
  const std::vector<std::string> proc = NativeLines("OpenVPN/proc");
  EXPECT_THAT(proc, Contains("Initialization Sequence Completed"));
  EXPECT_THAT(proc, Contains("UDPv4 link remote: [AF_INET]198.51.100.7:1194"));
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("OLD RUN")));
  EXPECT_THAT(NativeLines("OpenVPN/stdout"), Contains("kelvor_fake openvpn: logging to " + log));
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("S3CR3T")));
  EXPECT_THAT(run().Stderr(), Not(HasSubstr("S3CR3T")));
  const auto netsh_has = [&](const std::string& text) {
    const std::vector<FakeRecord> netsh = fakes::RecordsOf(Records(), "netsh");
    return std::any_of(netsh.begin(), netsh.end(), [&](const FakeRecord& r) { return CommandHas(r, text); });
  };
  EXPECT_TRUE(netsh_has("KELVOR_OVPN_KS_ALLOW_TUN_LOCAL"));
  EXPECT_TRUE(netsh_has("localip=10.255.3.2"));
  EXPECT_TRUE(netsh_has("remoteip=198.51.100.7"));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").value().dword(), 1u);

  StopAndExpectDisconnectedOn(kOpenVpn);
  ExpectNothingLeft();
  ExpectNativeLinesInOrder({"Stop() requested", "kill switch disabled (default outbound policy restored)",
                            "Stop() complete"});
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());

  // The adapter tapctl made is still there: the next start only lists it.
  // This engine reports its success by the state line alone.
  fakes::WriteScenario(records(), "openvpn handshake alt-success");
  Start(kProfile);
  ASSERT_EQ(WaitForOutcomeOn(kOpenVpn, kOutcomeTimeout), "CONNECTED");
  EXPECT_EQ(TapctlCommands().size(), 3u);
  EXPECT_EQ(TapctlCommands().back(), "\"" + Tapctl() + "\" list");
  EXPECT_EQ(CountNative("Wintun adapter 'KELVOR-OpenVPN' already present, reusing"), 1u);
  EXPECT_TRUE(WaitUntil(
      [&] { return CountNative(std::string("handshake OK ") + kDash + " Initialization Sequence Completed") == 2; },
      5s));
  StopAndExpectDisconnectedOn(kOpenVpn);
  ExpectNothingLeft();
}

TEST_F(OpenVpnConnectionTest, EveryFailedStartEndsDisconnectedWithNothingLeft) {
  PrepareRun("ovpn-failures");
  LaunchRun("");

  // No adapter yet, and tapctl refuses to make one: openvpn.exe never runs.
  StartAndExpectFailure("tapctl when create print \"Creating adapter failed (0x80070005).\\r\\n\" exit 5",
                        "tapctl create FAILED rc=5 output: Creating adapter failed (0x80070005).");
  EXPECT_TRUE(EngineRecords().empty());
  EXPECT_EQ(CountNative(std::string("EnsureWintunAdapter() FAILED ") + kDash +
                        " tapctl.exe could not create the Wintun adapter. Aborting connect."),
            1u);

  // A create that hangs is ended at its bound.
  const auto started = std::chrono::steady_clock::now();
  StartAndExpectFailure("tapctl when create hang", "tapctl create FAILED rc=259 output: (empty)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  for (const FakeRecord& r : fakes::RecordsOf(Records(), "tapctl")) EXPECT_TRUE(WaitProcessGone(r.pid, 5s));
  EXPECT_TRUE(EngineRecords().empty());

  // A list that fails leads to a create (which succeeds); the server then
  // refuses the credentials while openvpn.exe keeps running.
  StartAndExpectFailure("tapctl when list exit 1\nopenvpn handshake auth-failed",
                        std::string("auth failed ") + kDash + " bad credentials or revoked cert");
  EXPECT_EQ(TapctlCommands().back(), "\"" + Tapctl() + "\" create --hwid wintun --name \"KELVOR-OpenVPN\"");
  EXPECT_EQ(EngineRecords().size(), 1u);

  // AUTH_FAILED written just before the engine exits is the cause, and its
  // last lines are forwarded.
  StartAndExpectFailure("openvpn handshake auth-failed-exit",
                        std::string("auth failed ") + kDash + " bad credentials or revoked cert");
  EXPECT_THAT(NativeLines("OpenVPN/proc"), Contains("SIGTERM[soft,auth-failure] received, process exiting"));
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("exited early")));

  // Both markers read at once: the failure wins.
  StartAndExpectFailure("openvpn handshake both",
                        std::string("auth failed ") + kDash + " bad credentials or revoked cert");
  EXPECT_EQ(CountNative(std::string("handshake OK ") + kDash + " Initialization Sequence Completed"), 0u);

  StartAndExpectFailure("openvpn exit 3", std::string("openvpn.exe exited early code=3 ") + kDash +
                                              " see preceding openvpn.log lines for cause");

  // "stop" during the handshake ends the worker at its next attempt.
  fakes::WriteScenario(records(), "openvpn handshake silent");
  Start(kProfile);
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] openvpn.exe started pid=", 30s));
  ASSERT_TRUE(WaitUntil([&] { return EngineRecords().size() == 5; }, 10s));
  StopAndExpectDisconnectedOn(kOpenVpn);
  EXPECT_EQ(CountNative("[ASYNC] cancelled during handshake"), 1u);
  ExpectNothingLeft();

  // A second start during the handshake takes over: the first engine ends,
  // the second connects.
  Start(kProfile);
  ASSERT_TRUE(WaitUntil([&] { return EngineRecords().size() == 6; }, 30s));
  fakes::WriteScenario(records(), "");
  Start(kProfile);
  ASSERT_EQ(WaitForOutcomeOn(kOpenVpn, kOutcomeTimeout), "CONNECTED");
  EXPECT_EQ(CountNative("[ASYNC] cancelled during handshake"), 2u);
  ASSERT_EQ(EngineRecords().size(), 7u);
  EXPECT_TRUE(WaitProcessGone(EngineRecords()[5].pid, 5s));
  EXPECT_TRUE(ProcessAlive(EngineRecords()[6].pid));
  StopAndExpectDisconnectedOn(kOpenVpn);
  ExpectNothingLeft();

  // An engine that never reports a handshake is ended after 60 attempts.
  const auto silent_start = std::chrono::steady_clock::now();
  StartAndExpectFailure("openvpn handshake silent",
                        std::string("handshake timeout after 30s ") + kDash + " server unreachable or wrong key");
  EXPECT_GE(std::chrono::steady_clock::now() - silent_start, std::chrono::seconds(29));

  // Without tapctl.exe nothing is written or launched.
  const size_t engines_before = EngineRecords().size();
  run().folder().Remove(L"tapctl.exe");
  StartAndExpectFailure("", "tapctl.exe NOT FOUND at " + Tapctl() + " " + kDash +
                                " cannot provision Wintun adapter. Run windows/bin/setup_windows_bin.ps1 to fetch it.");
  EXPECT_EQ(EngineRecords().size(), engines_before);
}

}  // namespace
}  // namespace kelvor::e2e
