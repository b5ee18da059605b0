// "native_ping_channel" and "kelvor_app/network_stats" through the driver,
// against ports of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "loopback_ports.h"
#include "util_e2e_support.h"

namespace kelvor::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using flutter::EncodableMap;
using flutter::EncodableValue;
using util_test::BlackHolePort;
using util_test::ClosedPort;
using util_test::ListeningPort;

constexpr char kPing[] = "native_ping_channel";
constexpr char kStats[] = "kelvor_app/network_stats";

// Starts Winsock 2.2 for the fixture's lifetime so the test's own loopback sockets can bind,
// listen and accept, and balances it with WSACleanup. As a member it outlives the ports a test
// body creates, which close first.
class WinsockForTheTest {
 public:
  WinsockForTheTest() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockForTheTest() { WSACleanup(); }
};

class NetworkProbeTest : public testing::Test {
 protected:
  // One KELVOR run serves the whole suite and is ready once the statistics channel exists. SetUp
  // fails each test early when that start failed, instead of letting it call into no process.
  static void SetUpTestSuite() { SuiteRun::Start("network-probe", kStats); }
  static void TearDownTestSuite() { SuiteRun::Stop(); }
  void SetUp() override { ASSERT_TRUE(SuiteRun::started()); }

  driver::Driver& driver() { return SuiteRun::run().driver(); }
  // Sends `method` on the ping channel with the arguments wrapped as one map, which is the form
  // the ping methods accept.
  driver::MethodReply Ping(const char* method, EncodableMap arguments) {
    return Call(driver(), kPing, method, Map(std::move(arguments)));
  }
  // The 32-bit answer of a ping, or nothing for any other reply.
  std::optional<int32_t> Milliseconds(const driver::MethodReply& reply) {
    // Errors, missing replies and values of any other type all become nullopt. A ping that fails
    // but still answers stays distinguishable as -1.
    if (reply.kind != driver::MethodReply::Kind::kSuccess) return std::nullopt;
    const auto* value = std::get_if<int32_t>(&reply.value);
    if (value == nullptr) return std::nullopt;
    return *value;
  }
  EncodableMap TcpTo(uint16_t port) {
    // The 16-bit port travels as an int32, the plain integer form; other tests send the port as
    // int64, string, double or null.
    return {{Text("host"), Text("127.0.0.1")}, {Text("port"), EncodableValue(int32_t{port})}};
  }

  WinsockForTheTest winsock_;
};

TEST_F(NetworkProbeTest, TcpPingOfAListeningPortAnswersASmallTime) {
  ListeningPort listening;
  const std::optional<int32_t> elapsed = Milliseconds(Ping("tcpPing", TcpTo(listening.port())));
  ASSERT_TRUE(elapsed.has_value());
  EXPECT_GE(*elapsed, 0);
  EXPECT_LT(*elapsed, 1000);
}

TEST_F(NetworkProbeTest, TcpPingOfAClosedPortAnswersMinusOneAtOnce) {
  // A closed loopback port refuses at once. Even with a 5000 ms time-out, the -1 must come within
  // 2500 ms, so the refusal ends the ping, not the timer.
  EncodableMap arguments = TcpTo(ClosedPort());
  arguments[Text("timeout")] = EncodableValue(int32_t{5000});
  const auto start = Clock::now();
  EXPECT_EQ(Milliseconds(Ping("tcpPing", arguments)), -1);
  EXPECT_LT(Clock::now() - start, 2500ms);
}

// Each ping has its own thread: five silent ports cost one time-out, and
// the channels answer other calls meanwhile.
TEST_F(NetworkProbeTest, SilentPingsRunInParallelAndOtherCallsAreAnsweredMeanwhile) {
  // Connections to this port get no answer, so each ping here lasts its full time-out.
  BlackHolePort silent;
  ListeningPort listening;
  constexpr int64_t kTimeoutMs = 1500;
  const auto start = Clock::now();
  std::vector<std::future<driver::MethodReply>> pings;
  for (int i = 0; i < 5; ++i) {
    // The lambdas capture `silent` and the fixture by reference. Every future is collected below
    // before those locals go out of scope.
    pings.push_back(std::async(std::launch::async, [&] {
      EncodableMap arguments = TcpTo(silent.port());
      // kTimeoutMs is int64_t, so this time-out is sent as an int64 value.
      arguments[Text("timeout")] = EncodableValue(kTimeoutMs);
      return Ping("tcpPing", arguments);
    }));
  }
  const driver::MethodReply bytes = Call(driver(), kStats, "getNetworkBytes");
  const std::optional<int32_t> quick = Milliseconds(Ping("tcpPing", TcpTo(listening.port())));
  // Both calls above were answered while all five pings are still pending, so the channels did not
  // serialise behind them.
  for (auto& ping : pings) EXPECT_EQ(ping.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(bytes.kind, driver::MethodReply::Kind::kSuccess);
  EXPECT_TRUE(quick.has_value() && *quick >= 0);

  for (auto& ping : pings) EXPECT_EQ(Milliseconds(ping.get()), -1);
  const auto elapsed = Clock::now() - start;
  // With 1500 ms, the window is [1400 ms, 3000 ms). Five pings waiting one after another would
  // take about 7500 ms and fail the upper bound.
  EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeoutMs - 100));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2 * kTimeoutMs));
}

TEST_F(NetworkProbeTest, Int64PortAndTimeoutAreCutToTheirLow32Bits) {
  ListeningPort listening;
  const std::optional<int32_t> connected = Milliseconds(Ping(
      "tcpPing", {{Text("host"), Text("127.0.0.1")},
                  {Text("port"), EncodableValue(int64_t{0x100000000} + listening.port())}}));
  ASSERT_TRUE(connected.has_value());
  EXPECT_GE(*connected, 0);

  // 2^32 + 600 ms is a 600 ms time-out.
  BlackHolePort silent;
  EncodableMap arguments = TcpTo(silent.port());
  // The same cut gives a 600 ms time-out, checked between 500 ms and 3 s.
  arguments[Text("timeout")] = EncodableValue(int64_t{0x100000000} + 600);
  const auto start = Clock::now();
  EXPECT_EQ(Milliseconds(Ping("tcpPing", arguments)), -1);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 500ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(NetworkProbeTest, APortOfAnotherTypeTakesTheDefault443) {
  util_test::LoopbackSocket socket;
  sockaddr_in address = util_test::Loopback(443);
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(socket.get(), SOMAXCONN) != 0) {
    GTEST_SKIP() << "127.0.0.1:443 is not free";
  }
  // Read as a number, these would name a port where nothing listens.
  const uint16_t closed = ClosedPort();
  // A string, a double and null are not integer types. Each must fall back to 443 and connect;
  // read as numbers, the first two would hit the closed port and give -1.
  const EncodableValue ports[] = {Text(std::to_string(closed)),
                                  EncodableValue(static_cast<double>(closed)), EncodableValue()};
  for (const EncodableValue& port : ports) {
    const std::optional<int32_t> elapsed =
        Milliseconds(Ping("tcpPing", {{Text("host"), Text("127.0.0.1")}, {Text("port"), port}}));
    ASSERT_TRUE(elapsed.has_value());
    EXPECT_GE(*elapsed, 0);
  }
}

TEST_F(NetworkProbeTest, ArgumentErrorsAnswerInvalidArgs) {
  // Both ping methods share the argument checks. A missing, empty or non-string host is reported
  // as required, and a list or null instead of a map is rejected as not a map.
  for (const char* method : {"tcpPing", "icmpPing"}) {
    EXPECT_EQ(Describe(Ping(method, {{Text("port"), EncodableValue(int32_t{80})}})),
              "error INVALID_ARGS: host is required")
        << method;
    EXPECT_EQ(Describe(Ping(method, {{Text("host"), Text("")}})),
              "error INVALID_ARGS: host is required")
        << method;
    EXPECT_EQ(Describe(Ping(method, {{Text("host"), EncodableValue(int32_t{1})}})),
              "error INVALID_ARGS: host is required")
        << method;
    EXPECT_EQ(Describe(Call(driver(), kPing, method,
                            EncodableValue(flutter::EncodableList{Text("127.0.0.1")}))),
              "error INVALID_ARGS: Expected map")
        << method;
    EXPECT_EQ(Describe(Call(driver(), kPing, method, EncodableValue())),
              "error INVALID_ARGS: Expected map")
        << method;
  }
  // An unknown method on the ping channel answers not implemented rather than an error.
  EXPECT_EQ(Describe(Ping("udpPing", {{Text("host"), Text("127.0.0.1")}})), "not implemented");
}

TEST_F(NetworkProbeTest, IcmpPingAnswersATimeForLoopbackOnly) {
  const std::optional<int32_t> loopback = Milliseconds(
      Ping("icmpPing",
           {{Text("host"), Text("127.0.0.1")}, {Text("timeout"), EncodableValue(2000)}}));
  ASSERT_TRUE(loopback.has_value());
  EXPECT_GE(*loopback, 0);
  // Only IPv4 loopback echoes here; ::1 gives -1.
  EXPECT_EQ(Milliseconds(Ping("icmpPing", {{Text("host"), Text("::1")}})), -1);
  // The name is looked up before the echo's time-out applies. In a test
  // lane under load the lookup has now and then not come back within a
  // minute (seen in about one whole run in five, never alone); a second
  // ping of the same name must then answer, so a ping that never answers
  // still fails.
  const EncodableValue unresolvable = Map({{Text("host"), Text("no-such-host.invalid")},
                                           {Text("timeout"), EncodableValue(int64_t{500})}});
  // The reply wait is stretched to 60 s because the name lookup precedes the 500 ms echo time-out.
  // A second missing reply stays kNoReply, and the expectation below then fails.
  driver::MethodReply reply = Call(driver(), kPing, "icmpPing", unresolvable, std::chrono::seconds(60));
  if (reply.kind == driver::MethodReply::Kind::kNoReply) {
    std::printf("icmpPing of an unresolvable name gave no answer within 60 s; pinging it once more\n");
    reply = Call(driver(), kPing, "icmpPing", unresolvable, std::chrono::seconds(60));
  }
  EXPECT_EQ(Milliseconds(reply), -1);
}

TEST_F(NetworkProbeTest, NetworkBytesAreTwoInt64CountersWhateverTheArguments) {
  const EncodableValue arguments[] = {
      EncodableValue(),
      Map({}),
      Map({{Text("interface"), Text("eth0")}}),
      Map({{Text("interface"), Text("no such adapter")}}),
      Map({{Text("interface"), EncodableValue(int32_t{7})}}),
      EncodableValue(flutter::EncodableList{Text("eth0")}),
  };
  for (const EncodableValue& argument : arguments) {
    // Every argument shape, including a null, a list and an unknown interface, must succeed with
    // exactly bytesOut and bytesIn as int64 counters.
    const driver::MethodReply reply = Call(driver(), kStats, "getNetworkBytes", argument);
    ASSERT_EQ(reply.kind, driver::MethodReply::Kind::kSuccess) << Describe(reply);
    const auto* map = std::get_if<EncodableMap>(&reply.value);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 2u);
    for (const char* key : {"bytesOut", "bytesIn"}) {
      const auto it = map->find(Text(key));
      ASSERT_NE(it, map->end()) << key;
      EXPECT_TRUE(std::holds_alternative<int64_t>(it->second)) << key;
    }
  }
  // A method name the statistics channel does not know answers not implemented.
  EXPECT_EQ(Describe(Call(driver(), kStats, "getBytes")), "not implemented");
}

}  // namespace
}  // namespace kelvor::e2e
