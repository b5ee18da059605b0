/*
 * Exercises TcpPing against loopback ports that accept, refuse or never answer, and
 * NetworkProbeChannels as it answers ping and network-stats method calls. Each
 * NetworkProbeChannels is given a thread starter, so a test can run every ping body on a real
 * thread (KeptThreads), record that one was asked for, refuse it, or hold the bodies unrun. Calls
 * go in through HandlePingCall or HandleNetworkStatsCall with a result that fills an AnswerBox;
 * waiting zero milliseconds on the box checks that the answer was given before the handler
 * returned. The last test sends the call through an engine and destroys the engine while a ping is
 * still waiting.
 */
#include "network_probe_channels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "kelvor/driver.h"
#include "loopback_ports.h"
#include "util_test_support.h"
#include "winsock_session.h"

namespace {

using namespace kelvor::util_test;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Clock = std::chrono::steady_clock;

// Builds string keys and values as std::string, the same type the tests use when they look keys
// up.
EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

// Whole milliseconds on the steady clock, so the time checks do not move with wall-clock changes.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Keeps every ping thread joinable, so a test can wait for its end.
class KeptThreads {
 public:
  // Joins on destruction, because a std::thread that is still joinable when destroyed ends the
  // process.
  ~KeptThreads() { JoinAll(); }
  PingThreadStarter starter() {
    // Every body the channels hand over gets its own std::thread, stored under the lock so
    // started() can count them while pings run.
    return [this](std::function<void()> body) {
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back(std::move(body));
    };
  }
  size_t started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
  }
  // Holds the lock while joining, so a started() call waits until every kept thread has ended.
  void JoinAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

class TcpPingTest : public testing::Test {
 protected:
  // Held for the test's lifetime, around the loopback ports' sockets and each TcpPing call.
  WinsockSession winsock_;
};

TEST_F(TcpPingTest, ListeningPortAnswersASmallTime) {
  ListeningPort listening;
  // The listener completes the handshake from its queue without accepting, so the connect succeeds
  // and the time stays far under the 3000 ms time-out.
  const int32_t elapsed = TcpPing("127.0.0.1", listening.port(), 3000);
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 1000);
}

TEST_F(TcpPingTest, RefusedPortAnswersMinusOneWithoutWaitingForTheTimeout) {
  // Nothing listens on the closed port, so the connection is refused and -1 comes back well before
  // the 3000 ms time-out.
  const uint16_t closed = ClosedPort();
  const auto start = Clock::now();
  EXPECT_EQ(TcpPing("127.0.0.1", closed, 3000), -1);
  EXPECT_LT(MillisecondsSince(start), 1500);
}

TEST_F(TcpPingTest, SilentPortAnswersMinusOneAfterTheTimeout) {
  // The black hole drops the connection request, so TcpPing waits out its 700 ms; the bounds of
  // 650 and 2500 ms leave room for timer granularity and a slow machine.
  BlackHolePort silent;
  const auto start = Clock::now();
  EXPECT_EQ(TcpPing("127.0.0.1", silent.port(), 700), -1);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 650);
  EXPECT_LT(elapsed, 2500);
}

TEST_F(TcpPingTest, UnresolvableHostAnswersMinusOne) {
  // Names under .invalid are reserved and never resolve, so the lookup itself fails.
  EXPECT_EQ(TcpPing("no-such-host.invalid", 443, 1000), -1);
}

class ProbeChannelsTest : public testing::Test {
 protected:
  // Answers the call synchronously as far as the handler goes.
  std::shared_ptr<AnswerBox> Ping(NetworkProbeChannels& probe, const std::string& method,
                                  EncodableValue arguments) {
    // The box is shared, so the result can still fill it after this returns, when a ping answers
    // from its own thread.
    auto box = std::make_shared<AnswerBox>();
    probe.HandlePingCall(Call(method, std::move(arguments)), ResultInto(box));
    return box;
  }

  WinsockSession winsock_;  // for the test's own sockets
  TestEngine engine_;
};

struct ArgumentErrorCase {
  const char* name;
  const char* method;
  EncodableValue arguments;
  const char* message;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ArgumentErrorCase& c, std::ostream* os) { *os << c.name; }

class PingArgumentErrorTest : public ProbeChannelsTest,
                              public testing::WithParamInterface<ArgumentErrorCase> {};

// The starter only records a call; an INVALID_ARGS answer must come before any thread is asked
// for.
TEST_P(PingArgumentErrorTest, AnswersInvalidArgsWithoutStartingAThread) {
  const ArgumentErrorCase& c = GetParam();
  bool thread_started = false;
  NetworkProbeChannels probe(engine_.get(),
                             [&](std::function<void()>) { thread_started = true; });
  const auto answer = Ping(probe, c.method, c.arguments)->Wait(0ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, Answer::Kind::kError);
  EXPECT_EQ(answer->error_code, "INVALID_ARGS");
  EXPECT_EQ(answer->error_message, c.message);
  EXPECT_FALSE(thread_started);
}

// Two cases give a map without a usable host, and two give arguments that are not a map at all.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PingArgumentErrorTest,
    testing::Values(
        ArgumentErrorCase{"TcpWithoutHost", "tcpPing",
                          EncodableValue(EncodableMap{{Text("port"), EncodableValue(80)}}),
                          "host is required"},
        ArgumentErrorCase{"IcmpEmptyHost", "icmpPing",
                          EncodableValue(EncodableMap{{Text("host"), Text("")}}),
                          "host is required"},
        ArgumentErrorCase{"TcpList", "tcpPing",
                          EncodableValue(flutter::EncodableList{Text("127.0.0.1")}),
                          "Expected map"},
        ArgumentErrorCase{"IcmpNull", "icmpPing", EncodableValue(), "Expected map"}),
    [](const testing::TestParamInfo<ArgumentErrorCase>& info) { return info.param.name; });

// Method names match exactly: "TcpPing" and "getnetworkbytes" differ from served names only in
// letter case, and each channel rejects the other channel's method.
TEST_F(ProbeChannelsTest, OtherMethodsAreNotImplementedOnBothChannels) {
  NetworkProbeChannels probe(engine_.get());
  for (const char* method : {"ping", "TcpPing", "getNetworkBytes"}) {
    const auto answer = Ping(probe, method, EncodableValue(EncodableMap{}))->Wait(0ms);
    ASSERT_TRUE(answer) << method;
    EXPECT_EQ(answer->kind, Answer::Kind::kNotImplemented) << method;
  }
  for (const char* method : {"tcpPing", "getnetworkbytes"}) {
    auto box = std::make_shared<AnswerBox>();
    probe.HandleNetworkStatsCall(Call(method, EncodableValue()), ResultInto(box));
    const auto answer = box->Wait(0ms);
    ASSERT_TRUE(answer) << method;
    EXPECT_EQ(answer->kind, Answer::Kind::kNotImplemented) << method;
  }
}

TEST_F(ProbeChannelsTest, PingThatCannotGetAThreadAnswersAnError) {
  // Throws as std::thread does when the system cannot make a thread; the handler must turn this
  // into an ERROR answer instead of letting it escape.
  NetworkProbeChannels probe(engine_.get(), [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  for (const char* method : {"tcpPing", "icmpPing"}) {
    const auto answer =
        Ping(probe, method, EncodableValue(EncodableMap{{Text("host"), Text("127.0.0.1")}}))
            ->Wait(0ms);
    ASSERT_TRUE(answer) << method;
    EXPECT_EQ(answer->kind, Answer::Kind::kError) << method;
    EXPECT_EQ(answer->error_code, "ERROR") << method;
    EXPECT_NE(answer->error_message.find("ping thread"), std::string::npos)
        << answer->error_message;
  }
}

TEST_F(ProbeChannelsTest, PingsAnswerFromTheirOwnThreadsAfterTheHandlerReturned) {
  ListeningPort listening;
  BlackHolePort silent;
  KeptThreads threads;
  NetworkProbeChannels probe(engine_.get(), threads.starter());

  // The slow ping goes to the black hole with a 1500 ms time-out given as int64, and the fast one
  // goes to the listening port with its port given as int64.
  const auto slow = Ping(probe, "tcpPing",
                         EncodableValue(EncodableMap{
                             {Text("host"), Text("127.0.0.1")},
                             {Text("port"), EncodableValue(int32_t{silent.port()})},
                             {Text("timeout"), EncodableValue(int64_t{1500})}}));
  // Still open here: the handler returned before the ping ended.
  EXPECT_FALSE(slow->answered());
  const auto fast = Ping(probe, "tcpPing",
                         EncodableValue(EncodableMap{
                             {Text("host"), Text("127.0.0.1")},
                             {Text("port"), EncodableValue(int64_t{listening.port()})}}));
  // Each ping got its own thread from the starter.
  EXPECT_EQ(threads.started(), 2u);

  // The fast ping answers first with a time of zero or more, so answers do not follow call order.
  const auto fast_answer = fast->Wait(5s);
  ASSERT_TRUE(fast_answer);
  ASSERT_TRUE(std::holds_alternative<int32_t>(fast_answer->value));
  EXPECT_GE(std::get<int32_t>(fast_answer->value), 0);
  // The silent one is still waiting for its time-out.
  EXPECT_FALSE(slow->answered());

  const auto slow_answer = slow->Wait(5s);
  ASSERT_TRUE(slow_answer);
  // After its time-out the slow ping answers -1.
  EXPECT_EQ(slow_answer->value, EncodableValue(int32_t{-1}));
}

// A flood of pings to a silent host must not hold a thread each: past the
// process's bound a ping answers -1 at once, and a slot that comes free
// serves the next one.
TEST_F(ProbeChannelsTest, PingsPastTheThreadBoundAnswerMinusOneAtOnce) {
  // Bodies are held, not run, so each ping keeps its slot until the test runs or drops it; the
  // port is closed, so a body that does run ends at once.
  const uint16_t closed = ClosedPort();
  std::vector<std::function<void()>> held;
  NetworkProbeChannels probe(engine_.get(),
                             [&](std::function<void()> body) { held.push_back(std::move(body)); });
  const EncodableValue arguments(EncodableMap{{Text("host"), Text("127.0.0.1")},
                                              {Text("port"), EncodableValue(int32_t{closed})},
                                              {Text("timeout"), EncodableValue(int32_t{0x7fffffff})}});
  std::vector<std::shared_ptr<AnswerBox>> waiting;
  // Alternates tcpPing and icmpPing, so both methods draw on the same slots; held.size() equal to
  // the bound shows each one got a slot, which needs no slot in use at the start.
  for (int i = 0; i < kMaxPingThreads; ++i) {
    waiting.push_back(Ping(probe, i % 2 == 0 ? "tcpPing" : "icmpPing", arguments));
  }
  ASSERT_EQ(held.size(), static_cast<size_t>(kMaxPingThreads));
  EXPECT_EQ(ProcessPingSlots().in_use(), kMaxPingThreads);
  // Past the bound both methods answer -1 at once without asking the starter for a thread, so held
  // keeps its size.
  for (const char* method : {"tcpPing", "icmpPing"}) {
    const auto refused = Ping(probe, method, arguments)->Wait(0ms);
    ASSERT_TRUE(refused) << method;
    EXPECT_EQ(refused->value, EncodableValue(int32_t{-1})) << method;
  }
  EXPECT_EQ(held.size(), static_cast<size_t>(kMaxPingThreads));
  EXPECT_FALSE(waiting.front()->answered());

  // One thread ends: its slot serves the next ping.
  held.front()();
  // The body just run was the tcpPing of i = 0 to the closed port, so it answered -1 and gave its
  // slot back; erasing it removes it from held.
  held.erase(held.begin());
  const auto first = waiting.front()->Wait(0ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, EncodableValue(int32_t{-1}));
  // The freed slot takes this ping, which is held in turn and brings held back to the bound.
  const auto next = Ping(probe, "tcpPing", arguments);
  EXPECT_FALSE(next->answered());
  EXPECT_EQ(held.size(), static_cast<size_t>(kMaxPingThreads));

  held.clear();  // bodies dropped unrun give their slots back too
  EXPECT_EQ(ProcessPingSlots().in_use(), 0);
}

TEST_F(ProbeChannelsTest, IcmpPingOfLoopbackAnswersATime) {
  NetworkProbeChannels probe(engine_.get());
  const auto answer =
      Ping(probe, "icmpPing",
           EncodableValue(EncodableMap{{Text("host"), Text("127.0.0.1")},
                                       {Text("timeout"), EncodableValue(int32_t{2000})}}))
          ->Wait(5s);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(std::holds_alternative<int32_t>(answer->value));
  EXPECT_GE(std::get<int32_t>(answer->value), 0);
}

TEST_F(ProbeChannelsTest, NetworkBytesAreTwoInt64CountersWithOrWithoutAFilter) {
  NetworkProbeChannels probe(engine_.get());
  // Null, an empty map, an adapter name nothing matches, a non-string filter and a list each still
  // get a success carrying both counters.
  const EncodableValue arguments[] = {
      EncodableValue(),
      EncodableValue(EncodableMap{}),
      EncodableValue(EncodableMap{{Text("interface"), Text("no such adapter")}}),
      EncodableValue(EncodableMap{{Text("interface"), EncodableValue(int32_t{3})}}),
      EncodableValue(flutter::EncodableList{}),
  };
  for (const EncodableValue& argument : arguments) {
    auto box = std::make_shared<AnswerBox>();
    probe.HandleNetworkStatsCall(Call("getNetworkBytes", argument), ResultInto(box));
    const auto answer = box->Wait(0ms);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::kSuccess);
    const auto* map = std::get_if<EncodableMap>(&answer->value);
    ASSERT_NE(map, nullptr);
    // Exactly two keys, each holding an int64 that is never negative.
    ASSERT_EQ(map->size(), 2u);
    for (const char* key : {"bytesOut", "bytesIn"}) {
      const auto it = map->find(Text(key));
      ASSERT_NE(it, map->end()) << key;
      ASSERT_TRUE(std::holds_alternative<int64_t>(it->second)) << key;
      EXPECT_GE(std::get<int64_t>(it->second), 0) << key;
    }
  }
}

// The answer of a ping that ends after the engine was destroyed goes
// nowhere, and nothing breaks.
TEST(ProbeChannelsLateAnswerTest, AnswerAfterTheEngineIsGoneIsDropped) {
  // Here the call reaches the channels through the engine, sent by the driver, instead of through
  // a direct handler call.
  kelvor::driver::Driver driver;
  BlackHolePort silent;
  KeptThreads threads;
  TestEngine engine(driver.address());
  ASSERT_TRUE(driver.WaitForConnection(5s));
  auto probe = std::make_unique<NetworkProbeChannels>(engine.get(), threads.starter());

  // Invoke runs as its own task, so this thread stays free to wait for the ping thread and to
  // destroy the engine while the call is outstanding.
  auto reply = std::async(std::launch::async, [&] {
    return driver.Invoke("native_ping_channel", "tcpPing",
                         EncodableValue(EncodableMap{
                             {Text("host"), Text("127.0.0.1")},
                             {Text("port"), EncodableValue(int32_t{silent.port()})},
                             {Text("timeout"), EncodableValue(int32_t{1000})}}),
                         10s);
  });
  // Waits until the ping's thread has started, so the ping is in flight when the engine goes.
  ASSERT_TRUE(PumpUntil([&] { return threads.started() == 1; }));

  // The channels go first and then the engine, while the ping still waits out its 1000 ms
  // time-out.
  probe.reset();
  engine.Destroy();
  ASSERT_TRUE(driver.WaitForDisconnect(5s));
  ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
  // The caller gets no reply at all rather than the ping's result.
  EXPECT_EQ(reply.get().kind, kelvor::driver::MethodReply::Kind::kNoReply);
  // The ping ends now and answers into the void.
  threads.JoinAll();
}

}  // namespace
