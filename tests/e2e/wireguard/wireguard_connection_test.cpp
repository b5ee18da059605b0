// One KELVOR run through "init", an empty start, a start that connects and
// reports the counters, and "stop", with the channel's small methods.
#include <gmock/gmock.h>

#include <fstream>
#include <thread>

#include "wireguard_fixture.h"

namespace kelvor::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Speeds and totals of a status event, without its duration.
std::vector<std::string> Counters(const std::vector<std::string>& event) {
  return {event.begin() + 1, event.end()};
}

TEST_F(WireGuardTest, InitStartTicksAndStop) {
  // A tunnel file a crashed run left behind, and counters the tests can
  // predict: the baseline at connection time, one failed read while the
  // interface is still listed, a read, then a smaller counter (the
  // interface was re-created).
  std::filesystem::create_directories(TunnelFile().parent_path());
  { std::ofstream(TunnelFile()) << "stale"; }
  LaunchWith("wg-connect",
             "awg up-after 1500\n"
             "awg transfer-steps \"5000:1000,fail,7000:1500,2000:100\"\n");

  // init: both tools, no tunnel: the leftover is removed, nothing is sent.
  const driver::MethodReply init = Wg("init");
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init.value, flutter::EncodableValue(true));
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice kelvor").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
  EXPECT_EQ(CountLog("init admin=yes"), 1u);

  // The channel's small methods.
  const driver::MethodReply hint = Wg("dumpLogs");
  ASSERT_TRUE(hint.ok());
  EXPECT_EQ(hint.value, flutter::EncodableValue(std::string(
                            "(WireGuard runs as a Windows service; see Event Viewer -> "
                            "Applications -> AmneziaWGTunnel$kelvor)")));
  const driver::MethodReply not_map = Wg("start", flutter::EncodableValue("x"));
  EXPECT_EQ(not_map.error_code, "INVALID_ARGS");
  EXPECT_EQ(not_map.error_message, "Expected map arguments for start");
  EXPECT_EQ(Wg("reconnect").kind, driver::MethodReply::Kind::kNotImplemented);
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  EXPECT_TRUE(Events(kWireGuard).empty());

  // An empty configuration: the abort line and one "DISCONNECTED".
  ASSERT_TRUE(Wg("start", StartArgs("")).ok());
  ASSERT_TRUE(WaitForEvents(1, 5s));
  EXPECT_THAT(Events(kWireGuard)[0], ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
  EXPECT_EQ(CountLog("Start aborted \xE2\x80\x94 empty wgConfig"), 1u);
  EXPECT_TRUE(ToolRuns("amneziawg", "/installtunnelservice").empty());

  // The start that connects.
  const size_t uninstalls_before = ToolRuns("amneziawg", "/uninstalltunnelservice").size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  EXPECT_EQ(StatusNow(), "CONNECTING");
  ASSERT_TRUE(WaitForLog("CONNECTED \xE2\x80\x94 tunnel 'kelvor' up", 30s));
  EXPECT_EQ(StatusNow(), "CONNECTED");
  EXPECT_EQ(CountLog("Start name=Home type=amneziawg conf_bytes=" +
                     std::to_string(kWgConfig.size()) + " kill_switch=1 block_lan=0"),
            1u);

  // The file byte for byte, as written and as the tool was given it; the
  // install after the teardown's removal; the service really installed.
  EXPECT_EQ(ReadFileBytes(TunnelFile()), kWgConfig);
  const auto installs = ToolRuns("amneziawg", "/installtunnelservice");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_THAT(installs[0].argv,
              ElementsAre(::testing::_, "/installtunnelservice", Utf8Path(TunnelFile())));
  ASSERT_EQ(installs[0].configs.size(), 1u);
  EXPECT_EQ(ReadFileBytes(installs[0].configs[0].copy), kWgConfig);
  const auto uninstalls = ToolRuns("amneziawg", "/uninstalltunnelservice");
  ASSERT_EQ(uninstalls.size(), uninstalls_before + 1);
  EXPECT_LT(uninstalls.back().sequence, installs[0].sequence);
  EXPECT_EQ(TunnelServiceState(), static_cast<unsigned long>(SERVICE_RUNNING));

  // CONNECTING, the worker's CONNECTED and the ticks. The monitor's first
  // tick (the failed read: zero speeds, totals still 0) may come before
  // the worker's CONNECTED; both carry zeros.
  ASSERT_TRUE(WaitForEvents(6, 15s));
  const auto events = EventsFrom(1);
  EXPECT_THAT(events[0], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTING"));
  EXPECT_THAT(Counters(events[1]), ElementsAre("0", "0", "0", "0", "CONNECTED"));
  EXPECT_THAT(Counters(events[2]), ElementsAre("0", "0", "0", "0", "CONNECTED"));
  // 7000 received and 1500 sent against the 5000/1000 baseline.
  EXPECT_THAT(events[3], ElementsAre(::testing::StartsWith("00:00:0"), "500", "2000", "1500",
                                     "7000", "CONNECTED"));
  // Backwards: no negative speed, the totals follow the smaller counter.
  EXPECT_THAT(Counters(events[4]), ElementsAre("0", "0", "100", "2000", "CONNECTED"));

  // stop: the service and the file go, one "DISCONNECTED", no more ticks.
  StopAndExpectDisconnectedOn(kWireGuard);
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls_before + 2);
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 5s));
  EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
  const size_t after_stop = Events(kWireGuard).size();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Events(kWireGuard).size(), after_stop);
  EXPECT_EQ(CountLog("Stop() complete"), 1u);

  // A file where the tunnel's folder belongs: "init" answers the error,
  // and a start's worker reports its exception as a failed start.
  std::filesystem::remove_all(TunnelFile().parent_path());
  { std::ofstream(TunnelFile().parent_path()) << "in the way"; }
  const driver::MethodReply blocked = Wg("init");
  EXPECT_EQ(blocked.error_code, "ERROR");
  EXPECT_FALSE(blocked.error_message.empty());
  EXPECT_NE(run().Stderr().find("KELVOR WireGuard: exception: "), std::string::npos);
  const size_t from = Events(kWireGuard).size();
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ASSERT_TRUE(WaitForEvents(from + 2, 20s));
  EXPECT_THAT(StatusWords(EventsFrom(from)), ElementsAre("CONNECTING", "DISCONNECTED"));
  EXPECT_EQ(CountLog("exception in async start: "), 1u);
  EXPECT_EQ(StatusNow(), "DISCONNECTED");
  run().Kill();
}

}  // namespace
}  // namespace kelvor::e2e
