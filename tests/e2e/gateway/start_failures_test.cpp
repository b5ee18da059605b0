// Starts that fail or wait, in one KELVOR run: a daemon that never answers
// (rolled back after about 6 s, no event), a start while one is under way,
// a stop that cancels a start, a daemon that is no program, a daemon that
// answers late, one that refuses the exit, and one that answers 204 without
// closing its connections.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <future>

#include "gateway_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

EncodableValue StartArgs() {
  return Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
              {"peers", EncodableValue(EncodableList{PeerArg(kKeyA, "10.0.0.2/32")})}});
}

class GatewayFailuresTest : public GatewayTest {
 protected:
  size_t DaemonRuns() { return fakes::RecordsOf(Records(), "kelgw-gateway").size(); }
  // Waits for daemon run number `n` (1 for the first).
  std::optional<fakes::FakeRecord> WaitForDaemon(size_t n) {
    if (!WaitUntil([&] { return DaemonRuns() >= n; }, 20s)) return std::nullopt;
    return fakes::RecordsOf(Records(), "kelgw-gateway")[n - 1];
  }
  std::future<driver::MethodReply> StartAsync() {
    return std::async(std::launch::async, [this] { return Call("start", StartArgs()); });
  }
};

TEST_F(GatewayFailuresTest, FailedCancelledLateAndRefusingDaemons) {
  PrepareAndLaunch("gateway-failures", "kelgw-gateway never-listen");
  Listen();
  ASSERT_TRUE(WaitForEvents(1, 10s));
  const fs::path config = GatewayDataFolder() / "kelgw_daemon.json";

  // Never ready: rolled back after the readiness tries, without an event;
  // a start meanwhile answers the state.
  const auto begun = Clock::now();
  auto never = StartAsync();
  const auto first = WaitForDaemon(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(Call("start", StartArgs()).value, Map({{"state", Text("OFFLINE")}}));
  const driver::MethodReply failed = never.get();
  const auto took = Clock::now() - begun;
  EXPECT_EQ(failed.error_code, "START_ERROR");
  EXPECT_EQ(failed.error_message, "Gateway daemon failed to start. Reinstall the app and try again.");
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 20s);
  EXPECT_TRUE(WaitProcessGone(first->pid, 10s));
  EXPECT_FALSE(fs::exists(config));
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(DaemonRuns(), 1u);
  // The rule stays until the next stop.
  EXPECT_EQ(GatewayNetshLines().size(), 1u);

  // A stop while the worker waits cancels it; the start is answered once.
  auto cancelled = StartAsync();
  const auto second = WaitForDaemon(2);
  ASSERT_TRUE(second.has_value());
  const auto stop_begun = Clock::now();
  ASSERT_TRUE(Call("stop").ok());
  EXPECT_LT(Clock::now() - stop_begun, 6s);
  const driver::MethodReply cancel_reply = cancelled.get();
  EXPECT_EQ(cancel_reply.error_code, "START_ERROR");
  EXPECT_EQ(cancel_reply.error_message, "Gateway start was cancelled");
  EXPECT_TRUE(WaitProcessGone(second->pid, 10s));
  ASSERT_TRUE(WaitForEvents(2, 10s));
  EXPECT_EQ(EventState(1), "OFFLINE");
  EXPECT_EQ(Call("status").value,
            Map({{"state", Text("OFFLINE")}, {"peers", EncodableValue(EncodableList{})}}));

  // A daemon that is no program: the key file goes with the failed launch.
  ReplaceWithNonProgram("kelgw-gateway.exe");
  const driver::MethodReply not_pe = Call("start", StartArgs());
  EXPECT_EQ(not_pe.error_code, "START_ERROR");
  EXPECT_EQ(not_pe.error_message, "Failed to launch gateway daemon");
  EXPECT_FALSE(fs::exists(config));
  Restore("kelgw-gateway.exe");

  // Late but ready; its refusal of "/socks" leaves the new client running.
  fakes::WriteScenario(records(), "kelgw-gateway listen-after 1500 gw-socks-code 500");
  const driver::MethodReply late = Call("start", StartArgs());
  ASSERT_TRUE(late.ok()) << late.error_code << " " << late.error_message;
  const driver::MethodReply refused = Call("setExit", Map({{"binary", Text("xray")}}));
  EXPECT_EQ(refused.error_code, "EXIT_SOCKS_FAILED");
  EXPECT_EQ(refused.error_message, "Could not attach daemon to country client");
  // The client's record may come a moment after its launch.
  ASSERT_TRUE(WaitUntil([&] { return !fakes::RecordsOf(Records(), "xray").empty(); }, 10s));
  const auto xray = fakes::RecordsOf(Records(), "xray");
  ASSERT_EQ(xray.size(), 1u);
  EXPECT_TRUE(ProcessAlive(xray[0].pid));
  ASSERT_TRUE(Call("stop").ok());
  EXPECT_TRUE(WaitProcessGone(xray[0].pid, 10s));

  // 204 with no body counts as ready, also from a daemon that never
  // closes: each request waits for the receive time-out.
  fakes::WriteScenario(records(), "kelgw-gateway gw-raw " +
                                      fakes::ScenarioQuote("HTTP/1.0 204 No Content\r\n\r\n") +
                                      " gw-keep-open");
  const auto slow_begun = Clock::now();
  const driver::MethodReply slow = Call("start", StartArgs());
  EXPECT_TRUE(slow.ok()) << slow.error_code << " " << slow.error_message;
  EXPECT_GE(Clock::now() - slow_begun, 7s);
  ASSERT_TRUE(Call("stop").ok());

  const std::string out = run().Stdout();
  EXPECT_THAT(out, HasSubstr("[HomeGateway] daemon did not become ready; rolling back"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] CreateProcess(logged) failed (err="));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] setExit: failed to set daemon socks=127.0.0.1:10808"));
}

}  // namespace
}  // namespace kelvor::e2e
