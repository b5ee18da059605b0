// Start failures, cancelled starts, a lost interface, key generation and
// missing tools, each after the other in one KELVOR run: each case leaves
// the manager idle with no service installed for the next.
#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <thread>

#include "awg_text.h"
#include "wireguard_fixture.h"

namespace kelvor::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr char kKey[] = "oK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKrQM=";

std::vector<std::string> Words(const std::vector<std::vector<std::string>>& events) {
  return StatusWords(events);
}

class WireGuardFailureTest : public WireGuardTest {
 protected:
  // Waits for the start's outcome and expects the one "DISCONNECTED" of a
  // failed start, with zeros, right after its "CONNECTING".
  void ExpectFailedStart(size_t from, std::chrono::milliseconds timeout) {
    one_of_checked_[kWireGuard] = from;
    ASSERT_EQ(WaitForOneOf(kWireGuard, {"CONNECTED", "DISCONNECTED"}, timeout), "DISCONNECTED");
    const auto events = EventsFrom(from);
    EXPECT_THAT(Words(events), ElementsAre("CONNECTING", "DISCONNECTED"));
    EXPECT_THAT(events.back(), ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
    EXPECT_EQ(StatusNow(), "DISCONNECTED");
    EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
    EXPECT_EQ(TunnelServiceState(), 0ul);
  }
};

TEST_F(WireGuardFailureTest, FailuresCancellationLostInterfaceKeysAndMissingTools) {
  LaunchWith("wg-failures");
  ASSERT_EQ(Wg("init").value, flutter::EncodableValue(true));

  // The tool refuses the installation, slowly. A second start comes while
  // the first worker waits for the refusal: the superseded worker's
  // failure sends nothing and leaves "connecting" to the new start, whose
  // own refusal gives the one "DISCONNECTED". Each logs the three lines and
  // removes the service again; the file is gone.
  fakes::WriteScenario(records(),
                       "amneziawg when /installtunnelservice print \"Access is denied.\\r\\n\" "
                       "die-after 3000 1\n");
  size_t from = Events(kWireGuard).size();
  size_t uninstalls = ToolRuns("amneziawg", "/uninstalltunnelservice").size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ASSERT_TRUE(WaitUntil([&] { return !ToolRuns("amneziawg", "/installtunnelservice").empty(); }, 20s));
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  EXPECT_EQ(CountLog("installtunnelservice FAILED \xE2\x80\x94 tunnel not started"), 1u);
  EXPECT_EQ(StatusNow(), "CONNECTING");
  one_of_checked_[kWireGuard] = from;
  ASSERT_EQ(WaitForOneOf(kWireGuard, {"CONNECTED", "DISCONNECTED"}, 30s), "DISCONNECTED");
  std::this_thread::sleep_for(1s);
  EXPECT_THAT(Words(EventsFrom(from)), ElementsAre("CONNECTING", "CONNECTING", "DISCONNECTED"));
  EXPECT_THAT(Events(kWireGuard).back(), ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
  EXPECT_EQ(TunnelServiceState(), 0ul);
  EXPECT_EQ(CountLog("installtunnelservice: Access is denied."), 2u);
  EXPECT_EQ(CountLog("installtunnelservice rc=1 (needs administrator; is KELVOR elevated?)"), 2u);
  EXPECT_EQ(CountLog("installtunnelservice FAILED \xE2\x80\x94 tunnel not started"), 2u);
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls + 4);

  // The service manager keeps the entry 1.2 s after the removal: the next
  // installation waits for it instead of failing on an existing service.
  // The second start replaces a connected tunnel without "DISCONNECTED".
  fakes::WriteScenario(records(), "amneziawg when /uninstalltunnelservice remove-after 1200\n");
  StartAndConnect();
  const std::string up_line = "CONNECTED \xE2\x80\x94 tunnel 'kelvor' up";
  const size_t ups = CountLog(up_line);
  from = Events(kWireGuard).size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  // The first tunnel's ticks may still come: the second start's outcome is
  // its worker's line.
  ASSERT_TRUE(WaitUntil([&] { return CountLog(up_line) > ups; }, 40s));
  ASSERT_TRUE(WaitForEvents(Events(kWireGuard).size() + 1, 5s));
  {
    std::vector<std::string> words;
    for (const std::string& w : Words(EventsFrom(from))) {
      if (words.empty() || words.back() != w) words.push_back(w);
    }
    // Ticks of the first tunnel may come before the new start's CONNECTING.
    if (!words.empty() && words.front() == "CONNECTED") words.erase(words.begin());
    EXPECT_THAT(words, ElementsAre("CONNECTING", "CONNECTED"));
  }
  const auto installs = ToolRuns("amneziawg", "/installtunnelservice");
  ASSERT_GE(installs.size(), 2u);
  EXPECT_EQ(installs.back().exit_code, 0);
  // The removal that started the 1.2 s is the first one after the previous
  // installation; more may follow it while the entry is still there.
  const std::uint64_t previous_install = installs[installs.size() - 2].time_us;
  std::optional<fakes::FakeRecord> removal;
  for (const fakes::FakeRecord& run : ToolRuns("amneziawg", "/uninstalltunnelservice")) {
    if (run.time_us > previous_install) {
      removal = run;
      break;
    }
  }
  ASSERT_TRUE(removal.has_value());
  EXPECT_GE(installs.back().time_us - removal->time_us, 1200u * 1000u);
  StopAndExpectDisconnectedOn(kWireGuard);
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 5s));

  // A second start while the first waits for the interface: the first ends
  // without an event; then a stop during the second's wait ends it too,
  // and only the stop's "DISCONNECTED" comes.
  fakes::WriteScenario(records(), "awg never-up\n");
  from = Events(kWireGuard).size();
  size_t installs_before = ToolRuns("amneziawg", "/installtunnelservice").size();
  const size_t queries_before = ToolRuns("awg", "show interfaces").size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ASSERT_TRUE(WaitUntil([&] {
    return ToolRuns("amneziawg", "/installtunnelservice").size() > installs_before &&
           ToolRuns("awg", "show interfaces").size() > queries_before;
  }, 20s));
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig + "# second\r\n")).ok());
  ASSERT_TRUE(WaitForLog("[ASYNC] cancelled during handshake wait", 10s));
  ASSERT_TRUE(WaitUntil([&] {
    return ToolRuns("amneziawg", "/installtunnelservice").size() > installs_before + 1;
  }, 20s));
  EXPECT_EQ(ReadFileBytes(TunnelFile()), kWgConfig + "# second\r\n");
  EXPECT_EQ(StatusNow(), "CONNECTING");
  ASSERT_TRUE(Wg("stop").ok());
  ASSERT_TRUE(WaitForEvents(from + 3, 10s));
  EXPECT_THAT(Words(EventsFrom(from)), ElementsAre("CONNECTING", "CONNECTING", "DISCONNECTED"));
  EXPECT_EQ(CountLog("[ASYNC] cancelled during handshake wait"), 2u);
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 5s));
  one_of_checked_[kWireGuard] = Events(kWireGuard).size();

  // The interface never comes up: after the 30 attempts the line, the
  // removal, "DISCONNECTED", the file gone.
  from = Events(kWireGuard).size();
  uninstalls = ToolRuns("amneziawg", "/uninstalltunnelservice").size();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ExpectFailedStart(from, 150s);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(CountLog("interface never came up (15s) \xE2\x80\x94 server unreachable or bad key"), 1u);
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls + 2);

  // The interface vanishes while connected: two misses give one
  // "DISCONNECTED", then no tick and no removal.
  fakes::WriteScenario(records(), "");
  StartAndConnect();
  uninstalls = ToolRuns("amneziawg", "/uninstalltunnelservice").size();
  fakes::RemoveWorldValue(fakes::WorldFolder(records()), "wg-interface");
  ASSERT_EQ(WaitForOneOf(kWireGuard, {"DISCONNECTED"}, 15s), "DISCONNECTED");
  const size_t gone_at = Events(kWireGuard).size();
  EXPECT_THAT(Events(kWireGuard).back(), ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
  EXPECT_EQ(CountLog("tunnel went down (interface gone) \xE2\x80\x94 reporting DISCONNECTED"), 1u);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Events(kWireGuard).size(), gone_at);
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls);
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  EXPECT_EQ(TunnelServiceState(), static_cast<unsigned long>(SERVICE_RUNNING));

  // A removal the tool refuses still answers "stop", and is logged.
  fakes::WriteScenario(records(),
                       "amneziawg when /uninstalltunnelservice print \"Access is denied.\\r\\n\" exit 5\n");
  ASSERT_TRUE(Wg("stop").ok());
  EXPECT_TRUE(WaitForLog("uninstalltunnelservice rc=5: Access is denied.", 5s));
  fakes::WriteScenario(records(), "");
  ASSERT_TRUE(Wg("stop").ok());
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 5s));

  // Keys: a private key printed with CR LF reaches pubkey as its 44 bytes.
  fakes::WriteScenario(records(), std::string("awg when genkey print \"") + kKey + "\\r\\n\" exit 0\n");
  const driver::MethodReply keys = Wg("generateKeys");
  ASSERT_TRUE(keys.ok()) << keys.error_code;
  const auto& map = std::get<flutter::EncodableMap>(keys.value);
  const std::optional<std::string> derived = fakes::DerivePublicKey(kKey);
  EXPECT_EQ(map.at(flutter::EncodableValue("privateKey")), flutter::EncodableValue(kKey));
  EXPECT_EQ(map.at(flutter::EncodableValue("publicKey")), flutter::EncodableValue(*derived));
  EXPECT_EQ(fakes::ReadWorldValue(fakes::WorldFolder(records()), "awg-pubkey-input"),
            std::string(kKey));

  // pubkey failing, or printing only blanks; a hung genkey is ended at its
  // bound and the platform thread answers.
  struct KeyCase {
    const char* scenario;
  } key_cases[] = {
      {"awg when pubkey exit 1\n"},
      {"awg when pubkey print \" \\r\\n\" exit 0\n"},
      {"awg when genkey hang\n"},
  };
  for (const KeyCase& c : key_cases) {
    fakes::WriteScenario(records(), c.scenario);
    const auto before = std::chrono::steady_clock::now();
    const driver::MethodReply failed = Wg("generateKeys");
    EXPECT_EQ(failed.error_code, "KEYGEN_FAILED") << c.scenario;
    EXPECT_EQ(failed.error_message, "awg genkey/pubkey failed (amneziawg binaries missing?)");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 9s) << c.scenario;
  }
  EXPECT_EQ(CountLog("awg genkey gave no answer within 5000 ms; ended"), 1u);
  const auto hung = ToolRuns("awg", "genkey").back();
  EXPECT_TRUE(WaitProcessGone(hung.pid, 3s));

  // awg.exe missing: init false with its line, no keys. amneziawg.exe
  // missing: the start's worker says so.
  fakes::WriteScenario(records(), "");
  run().folder().Remove(L"awg.exe");
  EXPECT_EQ(Wg("init").value, flutter::EncodableValue(false));
  EXPECT_EQ(CountLog("engine NOT FOUND \xE2\x80\x94 expected amneziawg.exe & awg.exe next to "
                     "KELVOR.exe. Run windows/bin/setup_windows_bin.ps1."),
            1u);
  EXPECT_EQ(Wg("generateKeys").error_code, "KEYGEN_FAILED");
  run().folder().Remove(L"amneziawg.exe");
  from = Events(kWireGuard).size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ExpectFailedStart(from, 30s);
  EXPECT_EQ(CountLog("amneziawg.exe not found at " + Utf8Path(run().folder().root()) +
                     "\\amneziawg.exe \xE2\x80\x94 aborting"),
            1u);

  // No key in any output or log.
  for (const std::string& text : {run().Stdout(), run().Stderr()}) {
    EXPECT_EQ(text.find(kKey), std::string::npos);
    EXPECT_EQ(text.find(*derived), std::string::npos);
  }
  run().Kill();
}

}  // namespace
}  // namespace kelvor::e2e
