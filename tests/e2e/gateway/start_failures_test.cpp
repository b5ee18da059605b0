// Starts that fail or wait, in one KELVOR run: a daemon that never answers
// (rolled back after about 6 s, no event), one that answers no status line
// and one that answers 503 (their rules stay until one stop removes them
// all), a start while one is under way, a stop that cancels a start, a
// daemon that is no program, a daemon that answers late, one that refuses
// the exit, one that answers 204 without closing its connections, and one
// whose answer has no end of headers.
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
  // The rules named "KELVOR Home Gateway" that the firewall holds now.
  std::vector<fakes::WorldFirewallRule> GatewayRules() const {
    std::vector<fakes::WorldFirewallRule> rules;
    for (fakes::WorldFirewallRule& rule : fakes::WorldFirewallRules(fakes::WorldFolder(records()))) {
      if (rule.name == "KELVOR Home Gateway") rules.push_back(std::move(rule));
    }
    return rules;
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
  // The rule stays until the next stop. Without "listenPort" it and the
  // daemon's file name the default port.
  EXPECT_THAT(GatewayNetshLines(), ::testing::ElementsAre(::testing::EndsWith(" localport=51821")));
  ASSERT_EQ(first->configs.size(), 1u);
  EXPECT_THAT(ReadFileBytes(first->configs[0].copy), HasSubstr(",\"listenPort\":51821,"));

  // Answers that are no 2xx are no readiness either: a reply without a
  // status line, and a 503 with a body. Each rolled-back start leaves its
  // rule behind.
  for (const std::string& answer :
       {std::string("XYZ"), std::string("HTTP/1.0 503 Service Unavailable\r\nContent-Type: "
                                         "application/json\r\nContent-Length: 2\r\n\r\n{}")}) {
    SCOPED_TRACE(answer);
    fakes::WriteScenario(records(), "kelgw-gateway gw-raw " + fakes::ScenarioQuote(answer));
    const size_t runs = DaemonRuns();
    const driver::MethodReply refused = Call("start", StartArgs());
    EXPECT_EQ(refused.error_code, "START_ERROR");
    EXPECT_EQ(refused.error_message, "Gateway daemon failed to start. Reinstall the app and try again.");
    ASSERT_EQ(DaemonRuns(), runs + 1);
    EXPECT_TRUE(WaitProcessGone(fakes::RecordsOf(Records(), "kelgw-gateway").back().pid, 10s));
    EXPECT_FALSE(fs::exists(config));
  }
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(GatewayRules().size(), 3u);
  fakes::WriteScenario(records(), "kelgw-gateway never-listen");

  // A stop while the worker waits cancels it; the start is answered once.
  auto cancelled = StartAsync();
  const auto second = WaitForDaemon(4);
  ASSERT_TRUE(second.has_value());
  const auto stop_begun = Clock::now();
  ASSERT_TRUE(Call("stop").ok());
  EXPECT_LT(Clock::now() - stop_begun, 6s);
  const driver::MethodReply cancel_reply = cancelled.get();
  EXPECT_EQ(cancel_reply.error_code, "START_ERROR");
  EXPECT_EQ(cancel_reply.error_message, "Gateway start was cancelled");
  EXPECT_TRUE(WaitProcessGone(second->pid, 10s));
  // One stop removes the rules of all four starts.
  EXPECT_EQ(GatewayNetshLines().size(), 5u);
  EXPECT_TRUE(GatewayRules().empty());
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
  // Its status names the peers by hex key: one in capitals (no match), then
  // B and A, with a handshake only after the last of them; "network" only
  // as a bare word.
  const std::string upper_a = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  const std::string body = "{\"peers\":[{\"publicKeyHex\":\"" + upper_a + "\",\"lastHandshakeSec\":11},"
                           "{\"publicKeyHex\":\"" + std::string(kHexB) + "\"},"
                           "{\"publicKeyHex\":\"" + std::string(kHexA) + "\",\"lastHandshakeSec\":1700000077}],"
                           "\"note\":\"network unchecked\",\"cgnat\":true}";
  fakes::WriteScenario(records(), "kelgw-gateway listen-after 1500 gw-socks-code 500 gw-status-body " +
                                      fakes::ScenarioQuote(body));
  const size_t events_before_late = Events().size();
  EncodableMap two_peers = std::get<EncodableMap>(StartArgs());
  two_peers[Text("peers")] =
      EncodableValue(EncodableList{PeerArg(kKeyA, "10.0.0.2/32"), PeerArg(kKeyB, "10.0.0.3/32")});
  auto late_start = std::async(std::launch::async, [&] { return Call("start", EncodableValue(two_peers)); });
  ASSERT_TRUE(WaitForDaemon(5).has_value());
  EXPECT_EQ(Call("isSupported").value, EncodableValue(true)) << "while starting";
  const driver::MethodReply late = late_start.get();
  ASSERT_TRUE(late.ok()) << late.error_code << " " << late.error_message;
  EXPECT_EQ(Call("isSupported").value, EncodableValue(true)) << "while running";
  ASSERT_TRUE(WaitForEvents(events_before_late + 1, 10s));
  auto handshake = [](const char* key) {
    return Map({{"publicKey", Text(key)}, {"lastHandshakeEpoch", EncodableValue(int64_t{1700000077})}});
  };
  EXPECT_EQ(Events()[events_before_late],
            std::get<EncodableMap>(Map({{"state", Text("ONLINE")},
                                        {"peers", EncodableValue(EncodableList{handshake(kKeyB),
                                                                               handshake(kKeyA)})}})));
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

  // A status line without the end of the headers: ready, but the text
  // after it is no body, so the configured peer in it is not reported.
  fakes::WriteScenario(records(), "kelgw-gateway gw-raw " +
                                      fakes::ScenarioQuote(std::string("HTTP/1.0 200 OK\r\nContent-Type: "
                                                                       "application/json\r\n{\"peers\":[{"
                                                                       "\"publicKeyHex\":\"") +
                                                           kHexA + "\",\"lastHandshakeSec\":5}]}"));
  const size_t events_before = Events().size();
  const driver::MethodReply headerless = Call("start", StartArgs());
  ASSERT_TRUE(headerless.ok()) << headerless.error_code << " " << headerless.error_message;
  ASSERT_TRUE(WaitForEvents(events_before + 1, 10s));
  EXPECT_EQ(Events()[events_before],
            std::get<EncodableMap>(Map({{"state", Text("ONLINE")}, {"peers", EncodableValue(EncodableList{})}})));
  ASSERT_TRUE(Call("stop").ok());
  EXPECT_TRUE(GatewayRules().empty());

  const std::string out = run().Stdout();
  EXPECT_THAT(out, HasSubstr("[HomeGateway] daemon did not become ready; rolling back"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] CreateProcess(logged) failed (err="));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] setExit: failed to set daemon socks=127.0.0.1:10808"));
}

}  // namespace
}  // namespace kelvor::e2e
