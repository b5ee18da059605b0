// The watchdog in one KELVOR run: the first daemon exits, the watchdog
// relaunches it with a fresh configuration, the peers and the attached
// exit, status events go on about every five seconds, and closing KELVOR
// while it runs stops the gateway.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>

#include "gateway_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST_F(GatewayTest, WatchdogRelaunchesTheDaemonAndCloseStopsIt) {
  PrepareAndLaunch("gateway-watchdog");
  Listen();
  ASSERT_TRUE(WaitForEvents(1, 10s));
  const driver::MethodReply started =
      Call("start", Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
                         {"listenPort", EncodableValue(40000)},
                         {"peers", EncodableValue(EncodableList{PeerArg(kKeyA, "10.0.0.2/32")})}}));
  ASSERT_TRUE(started.ok()) << started.error_code << " " << started.error_message;
  ASSERT_TRUE(Call("setExit", Map({{"binary", Text("xray")}, {"socksPort", EncodableValue(1085)}})).ok());

  // The first daemon dies with code 7 once the exit is attached (ended by
  // the test: a timed death could come before the attach on a slow machine).
  {
    const auto first = fakes::RecordsOf(Records(), "kelgw-gateway");
    ASSERT_EQ(first.size(), 1u);
    OwnedHandle daemon(OpenProcess(PROCESS_TERMINATE, FALSE, first[0].pid));
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(TerminateProcess(daemon.get(), 7));
  }
  ASSERT_TRUE(WaitUntil([&] { return fakes::RecordsOf(Records(), "kelgw-gateway").size() >= 2; }, 20s));
  const auto daemons = fakes::RecordsOf(Records(), "kelgw-gateway");
  ASSERT_TRUE(WaitForStdout("[HomeGateway] daemon restarted", 20s));
  const std::string config = Utf8Path(GatewayDataFolder() / "kelgw_daemon.json");
  EXPECT_THAT(run().Stdout(),
              HasSubstr("[HomeGateway] daemon exited (code=7) \xE2\x80\x94 restarting. See " +
                        Utf8Path(GatewayDataFolder() / "kelgw-daemon.log")));
  ASSERT_EQ(daemons[1].configs.size(), 1u);
  const std::string expected_config =
      std::string("{\"privateKey\":\"") + kGatewayKey +
      "\",\"listenPort\":40000,\"socks5\":\"\",\"control\":\"127.0.0.1:53999\",\"mtu\":1420,"
      "\"peers\":[{\"publicKey\":\"" + kKeyA + "\",\"allowedIps\":[\"10.0.0.2/32\"]}]}";
  EXPECT_EQ(ReadFileBytes(daemons[1].configs[0].copy), expected_config);
  EXPECT_EQ(daemons[1].command_line, daemons[0].command_line);

  // The new daemon: readiness, the peers, the exit again, in that order.
  ASSERT_TRUE(WaitUntil(
      [&] {
        int count = 0;
        for (const DaemonRequest& r : DaemonRequests()) count += r.launch == 2;
        return count >= 3;
      },
      10s));
  std::vector<std::string> second;
  for (const DaemonRequest& r : DaemonRequests()) {
    if (r.launch == 2 && second.size() < 3) second.push_back(r.raw);
  }
  EXPECT_THAT(second,
              ElementsAre(kGetStatusRequest,
                          PostRequest("/peers", "{\"peers\":[{\"publicKey\":\"" + std::string(kKeyA) +
                                             "\",\"allowedIps\":[\"10.0.0.2/32\"]}]}"),
                          PostRequest("/socks", "{\"socks5\":\"127.0.0.1:1085\"}")));
  // The firewall rule is not added again.
  EXPECT_EQ(GatewayNetshLines().size(), 1u);

  // Events keep coming about every five seconds.
  const size_t seen = Events().size();
  ASSERT_TRUE(WaitForEvents(seen + 1, 15s));
  const auto one = Clock::now();
  ASSERT_TRUE(WaitForEvents(seen + 2, 15s));
  const auto gap = Clock::now() - one;
  EXPECT_GE(gap, 4s);
  EXPECT_LE(gap, 8s);
  EXPECT_EQ(EventState(seen + 1), "ONLINE");

  // Closing KELVOR stops the running gateway.
  const auto xray = fakes::RecordsOf(Records(), "xray");
  ASSERT_EQ(xray.size(), 1u);
  const std::optional<DWORD> code = run().CloseAndWait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_TRUE(WaitProcessGone(daemons[1].pid, 10s));
  EXPECT_TRUE(WaitProcessGone(xray[0].pid, 10s));
  EXPECT_FALSE(fs::exists(GatewayDataFolder() / "kelgw_daemon.json"));
  EXPECT_EQ(GatewayNetshLines().back(),
            "netsh advfirewall firewall delete rule name=\"KELVOR Home Gateway\"");
}

}  // namespace
}  // namespace kelvor::e2e
