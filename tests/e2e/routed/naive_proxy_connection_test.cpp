// A NaiveProxy connection end to end, through the fake naive.exe and tools:
// the main road in TUN mode, the system proxy without wintun.dll, links the
// guard refuses, and engines that exit or never listen. The link reaches
// naive.exe only through "naive_config.json", which no road leaves behind.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// User information with a double quote and a non-ASCII byte pair, a query
// and a fragment the guard cuts off.
constexpr char kLink[] = "naive+https://us\xC3\xA9r:p4ss\"w@203.0.113.20:443?padding=1#Office";
constexpr char kProxyLine[] = "  \"proxy\": \"https://us\xC3\xA9r:p4ss\\\"w@203.0.113.20:443\",\n";
constexpr auto kConnectTimeout = std::chrono::seconds(180);
constexpr char kDash[] = "\xE2\x80\x94";

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

EncodableValue StartArgs(const std::string& link, bool kill_switch = false) {
  return EncodableValue(EncodableMap{
      {Text("url"), Text(link)},
      {Text("name"), Text("Office")},
      {Text("dnsServers"), EncodableValue(EncodableList{Text("9.9.9.9")})},
      {Text("killSwitchEnabled"), EncodableValue(kill_switch)},
      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("198.51.100.0/24")})},
  });
}

class NaiveProxyConnectionTest : public RoutedTest {
 protected:
  void PrepareRun(const std::string& name, const std::string& scenario, bool with_wintun = true) {
    std::error_code ignored;
    std::filesystem::remove(ConfigFile(), ignored);
    PrepareAndLaunch(name, scenario, with_wintun);
    Listen(kNaiveProxy);
  }

  std::filesystem::path ConfigFile() const {
    return EngineDataFolder("naiveproxy") / L"naive_config.json";
  }

  std::vector<FakeRecord> EngineRecords() const { return fakes::RecordsOf(Records(), "naive"); }

  void Start(const std::string& link, bool kill_switch = false) {
    const driver::MethodReply reply = Call(kNaiveProxy, "start", StartArgs(link, kill_switch));
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value.IsNull());
  }

  void ExpectNativeLinesInOrder(const std::vector<std::string>& expected) {
    RoutedTest::ExpectNativeLinesInOrder("NaiveProxy/native", expected);
  }

  void ExpectNothingLeft() {
    for (const FakeRecord& r : Records()) {
      if (r.tool == "naive" || r.tool == "tun2socks") {
        EXPECT_TRUE(WaitProcessGone(r.pid, 5s)) << r.tool << " pid " << r.pid;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  }
};

TEST_F(NaiveProxyConnectionTest, MainRoadInTunModeAndItsTeardown) {
  PrepareRun("naive-main-road", "");
  Start(kLink);
  ASSERT_EQ(WaitForOutcomeOn(kNaiveProxy, kConnectTimeout), "CONNECTED");
  EXPECT_EQ(Call(kNaiveProxy, "status").value, Text("CONNECTED"));
  ASSERT_TRUE(WaitUntil([&] { return Events(kNaiveProxy).size() >= 3; }, 10s));
  EXPECT_THAT(Events(kNaiveProxy)[0], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTING"));
  EXPECT_THAT(Events(kNaiveProxy)[1], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTED"));

  const std::vector<FakeRecord> records = Records();
  const std::vector<FakeRecord> engines = fakes::RecordsOf(records, "naive");
  ASSERT_EQ(engines.size(), 1u);
  const FakeRecord& engine = engines[0];
  const std::string engine_exe = Utf8Path(run().folder().root() / L"naive.exe");
  EXPECT_EQ(engine.command_line, "\"" + engine_exe + "\" \"" + Utf8Path(ConfigFile()) + "\"");
  EXPECT_EQ(engine.current_directory, Utf8Path(run().folder().root()));

  // The file naive.exe was given, byte for byte: LF line ends, the link
  // without prefix, query and fragment, escaped for JSON.
  ASSERT_EQ(engine.configs.size(), 1u);
  EXPECT_EQ(ReadFileBytes(engine.configs[0].copy),
            std::string("{\n"
                        "  \"listen\": [\n"
                        "    \"socks://127.0.0.1:10812\",\n"
                        "    \"http://127.0.0.1:10813\"\n"
                        "  ],\n") +
                kProxyLine +
                "  \"log\": \"\"\n"
                "}\n");
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));

  const std::string tun2socks_exe = Utf8Path(run().folder().root() / L"tun2socks.exe");
  const std::vector<std::string> connection = {
      "ipconfig /flushdns",
      "ipconfig /flushdns",
      "powershell.exe -NoProfile -ExecutionPolicy Bypass -Command",
      engine.command_line,
      "\"" + tun2socks_exe +
          "\" -device \"tun://KELVOR_NAIVE\" -proxy \"socks5://127.0.0.1:10812\" -loglevel info",
      "netsh interface show interface name=\"KELVOR_NAIVE\"",
      "route print 0.0.0.0",
      "netsh interface ip set address name=\"KELVOR_NAIVE\" static 10.255.2.2 255.255.255.0 10.255.2.1",
      "netsh interface ipv4 set interface \"KELVOR_NAIVE\" weakhostsend=disabled",
      "route delete 203.0.113.20",
      "route add 203.0.113.20 mask 255.255.255.255 192.168.1.1 metric 1",
      "route delete 0.0.0.0 mask 128.0.0.0 10.255.2.1",
      "route delete 128.0.0.0 mask 128.0.0.0 10.255.2.1",
      "route add 0.0.0.0 mask 128.0.0.0 10.255.2.1 metric 1",
      "route add 128.0.0.0 mask 128.0.0.0 10.255.2.1 metric 1",
      "route add 198.51.100.0 mask 255.255.255.0 192.168.1.1 metric 1",
      "netsh interface ip set dns \"KELVOR_NAIVE\" static 9.9.9.9",
      "netsh interface ipv6 set dns \"KELVOR_NAIVE\" static ::",
      "ipconfig /flushdns",
  };
  const auto first_flush = std::find_if(records.begin(), records.end(),
                                        [](const FakeRecord& r) { return r.tool == "ipconfig"; });
  EXPECT_THAT(ProgramsRun(first_flush, records.end()), ElementsAreArray(connection));

  ASSERT_TRUE(WaitForStdout(std::string("[NaiveProxy/native] CONNECTED ") + kDash + " tunnel up", 5s));
  ExpectNativeLinesInOrder({
      "[ASYNC session=1] starting for Office url_len=" + std::to_string(std::string(kLink).size()) +
          " excluded=1",
      "launching naive.exe socks=127.0.0.1:10812 scheme=https:// (URL via config.json, not cmdline)",
      "naive.exe started pid=" + std::to_string(engine.pid),
      std::string("SOCKS port 10812 listening ") + kDash + " naive.exe is up",
      "starting TUN mode (admin OK, wintun+tun2socks present)",
      "StartTUN returned, tun_running=1",
      std::string("CONNECTED ") + kDash + " tunnel up",
  });
  EXPECT_THAT(NativeLines("NaiveProxy/proc"),
              ::testing::Contains("[naive] INFO: Listening on socks://127.0.0.1:10812"));
  EXPECT_TRUE(WaitForStdout("KELVOR NaiveProxy: orphan wintun cleanup exit=0", 0s));
  EXPECT_TRUE(WaitForStdout("KELVOR NaiveProxy: 1 excluded routes", 0s));
  // The link's secret is in the file only, never in a log line.
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("p4ss")));
  EXPECT_THAT(run().Stderr(), Not(HasSubstr("p4ss")));

  StopAndExpectDisconnectedOn(kNaiveProxy);
  EXPECT_EQ(Call(kNaiveProxy, "status").value, Text("DISCONNECTED"));
  ExpectNothingLeft();
  ExpectNativeLinesInOrder({"Stop() requested", "Stop() complete"});
}

TEST_F(NaiveProxyConnectionTest, WithoutWintunTheSystemProxyCarriesTheTrafficAndNoKillSwitch) {
  PrepareRun("naive-proxy", "", /*with_wintun=*/false);
  Start(kLink, /*kill_switch=*/true);
  ASSERT_EQ(WaitForOutcomeOn(kNaiveProxy, kConnectTimeout), "CONNECTED");
  const std::wstring settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyEnable").value().dword(), 1u);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyServer").value().string(),
            std::wstring(L"127.0.0.1:10813"));
  ASSERT_TRUE(WaitForStdout(std::string("[NaiveProxy/native] CONNECTED ") + kDash + " tunnel up", 5s));
  ExpectNativeLinesInOrder({
      std::string("TUN unavailable (admin=1, tun_available=0) ") + kDash +
          " using system proxy as fallback",
      std::string("system proxy mode ") + kDash +
          " HTTP/HTTPS WinINET apps route via 127.0.0.1:10813",
  });
  const std::vector<FakeRecord> records = Records();
  EXPECT_TRUE(fakes::RecordsOf(records, "tun2socks").empty());
  for (const FakeRecord& r : fakes::RecordsOf(records, "netsh")) {
    EXPECT_FALSE(CommandHas(r, "blockoutbound")) << r.command_line;
  }
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());

  StopAndExpectDisconnectedOn(kNaiveProxy);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, settings, L"ProxyEnable").value().dword(), 0u);
  ExpectNothingLeft();
}

// Starts that never connect, one after another in one KELVOR run: links
// the guard refuses reach neither a file nor an engine, and an engine that
// exits at once leaves nothing behind. Each ends in one "DISCONNECTED".
TEST_F(NaiveProxyConnectionTest, LinksTheGuardRefusesAndAnEngineThatExitsEndInDisconnected) {
  // Only the last start launches naive.exe.
  PrepareRun("naive-rejected", "naive exit 3\n");
  struct Refused {
    std::string link;
    std::string verdict;
  };
  const std::string padded = "https://u:p@203.0.113.20:443/" + std::string(4097 - 29, 'a');
  const Refused refused[] = {
      {"HTTPS://u:p@203.0.113.20:443", "(valid_scheme=0 control=0 size=28)"},
      {"naive+https://u:p\x7F@203.0.113.20:443#x", "(valid_scheme=1 control=1 size=29)"},
      {padded + "#cut", "(valid_scheme=1 control=0 size=4097)"},
      {"naive+ftp://u:p@203.0.113.20:21", "(valid_scheme=0 control=0 size=25)"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.verdict);
    Start(r.link);
    ASSERT_EQ(WaitForOutcomeOn(kNaiveProxy, kConnectTimeout), "DISCONNECTED");
    EXPECT_TRUE(WaitForStdout(
        "[NaiveProxy/native] rejected proxy URL: scheme/control/size guard failed " + r.verdict, 5s));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  }
  EXPECT_THAT(OutcomeOn(kNaiveProxy), ElementsAre("CONNECTING", "DISCONNECTED", "CONNECTING",
                                                  "DISCONNECTED", "CONNECTING", "DISCONNECTED",
                                                  "CONNECTING", "DISCONNECTED"));
  EXPECT_TRUE(EngineRecords().empty());
  EXPECT_THAT(run().Stdout(), Not(HasSubstr("u:p@")));

  SCOPED_TRACE("an engine that exits at once");
  Start(kLink);
  ASSERT_EQ(WaitForOutcomeOn(kNaiveProxy, kConnectTimeout), "DISCONNECTED");
  std::vector<std::string> five_starts;
  for (int i = 0; i < 5; ++i) five_starts.insert(five_starts.end(), {"CONNECTING", "DISCONNECTED"});
  EXPECT_THAT(OutcomeOn(kNaiveProxy), ElementsAreArray(five_starts));
  EXPECT_TRUE(WaitForStdout(
      "[NaiveProxy/native] naive.exe exited early code=3 (likely bad URL / unsupported scheme)", 5s));
  EXPECT_EQ(EngineRecords().size(), 1u);
  EXPECT_TRUE(fakes::RecordsOf(Records(), "tun2socks").empty());
  ExpectNothingLeft();
}

TEST_F(NaiveProxyConnectionTest, EngineThatNeverListensIsProbedFifteenTimesAndTheStartGoesOn) {
  PrepareRun("naive-never-listens", "naive never-listen\n");
  Start(kLink);
  ASSERT_EQ(WaitForOutcomeOn(kNaiveProxy, kConnectTimeout), "CONNECTED");
  EXPECT_TRUE(WaitForStdout(std::string("[NaiveProxy/native] ports not verified after 4.5s ") + kDash +
                                " continuing anyway, naive.exe still running",
                            5s));
  int probes = 0;
  for (const FakeRecord& r : fakes::RecordsOf(Records(), "findstr")) {
    if (CommandHas(r, "\"127.0.0.1:10812\"")) ++probes;
  }
  EXPECT_EQ(probes, 15);
  StopAndExpectDisconnectedOn(kNaiveProxy);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace kelvor::e2e
