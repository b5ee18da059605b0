// Hostile input on the event channels: the native log, every tunnel's
// status stream, the home gateway's status stream and the plug-in's state
// stream. Their only methods are "listen" and "cancel"; they get bytes that
// are no call, arguments of every type, unknown methods, and listens and
// cancels over and over. Each answer must be what the event channel's rules
// give: nothing decodes from garbage (the empty answer), "listen" answers
// success whatever its arguments, "cancel" success while listened to and
// the "No active stream to cancel" error when not. A listen on a stream
// that announces its state on listen brings exactly one event. At the end
// each stream still carries its events. One KELVOR for them all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostile_group.h"
#include "hostile_launch.h"
#include "kelvor/e2e/run_checks.h"

namespace kelvor::e2e::hostile {
namespace {

using flutter::EncodableValue;
using Kind = driver::MethodReply::Kind;

constexpr auto kWait = std::chrono::seconds(15);

struct EventStream {
  std::string channel;
  // Events a listen brings at once: the gateway and the plug-in send their
  // state, a tunnel's status stream sends nothing until something happens,
  // the native log sends whatever lines wait in its backlog (-1: any number).
  int events_per_listen;
};

const std::vector<EventStream>& Streams() {
  static const std::vector<EventStream> streams = {
      {"kelvor_native_log", -1},
      {"kelvor_app/tunnel/hysteria2/status", 0},
      {"kelvor_app/tunnel/naiveproxy/status", 0},
      {"kelvor_app/tunnel/openvpn/status", 0},
      {"kelvor_app/tunnel/singbox/status", 0},
      {"kelvor_app/tunnel/wireguard/status", 0},
      {"home_gateway_channel/status", 1},
      {"vpn_plugin_event_channel", 1},
  };
  return streams;
}

void ExpectSuccess(const driver::MethodReply& reply) {
  EXPECT_EQ(reply.kind, Kind::kSuccess) << reply.error_code << " " << reply.error_message;
  EXPECT_TRUE(reply.value.IsNull());
}

void ExpectNoActiveStream(const driver::MethodReply& reply) {
  ASSERT_EQ(reply.kind, Kind::kError);
  EXPECT_EQ(reply.error_code, "error");
  EXPECT_EQ(reply.error_message, "No active stream to cancel");
}

void ExpectNotImplemented(const driver::MethodReply& reply) {
  EXPECT_EQ(reply.kind, Kind::kNotImplemented);
}

TEST(HostileEventChannels, EveryListenAndCancelIsAnsweredByTheRules) {
  KelvorRun run("hostile-events");
  // A start that gets past its arguments fails at the missing engine: the
  // last check needs a stream that moves, not a connection.
  ASSERT_TRUE(LaunchForGroup(run, "vpn_plugin_event_channel", {L"naive.exe"}));
  driver::Driver& driver = run.driver();
  for (const EventStream& stream : Streams()) {
    ASSERT_TRUE(run.WaitForHandler(stream.channel)) << stream.channel;
    // The driver takes a channel's messages as events from its first
    // listen on; the stream starts the cases closed.
    ASSERT_TRUE(driver.Listen(stream.channel, EncodableValue(), kWait).ok()) << stream.channel;
    ASSERT_TRUE(driver.Cancel(stream.channel, EncodableValue(), kWait).ok()) << stream.channel;
  }
  HostileGroup group(run, "event channels", [&] {
    const driver::MethodReply reply =
        driver.Invoke("kelvor_app/tunnel/hysteria2", "status", EncodableValue(), kWait);
    return reply.ok() && reply.value == EncodableValue(std::string("DISCONNECTED"));
  });

  for (const EventStream& stream : Streams()) {
    const std::string& channel = stream.channel;
    driver.TakeEvents(channel);
    using Check = HostileGroup::ReplyCheck;
    // The events of one listen came before its answer, on the same
    // connection.
    const Check listened = [&driver, &stream](const driver::MethodReply& reply) {
      ExpectSuccess(reply);
      const size_t events = driver.TakeEvents(stream.channel).size();
      if (stream.events_per_listen >= 0) {
        EXPECT_EQ(events, static_cast<size_t>(stream.events_per_listen)) << "events of one listen";
      }
    };
    // Any other answer brings no event (the native log's may carry lines
    // written meanwhile).
    const auto quiet = [&driver, &stream](void (*expect)(const driver::MethodReply&)) -> Check {
      return [&driver, &stream, expect](const driver::MethodReply& reply) {
        expect(reply);
        if (stream.events_per_listen >= 0) {
          EXPECT_TRUE(driver.TakeEvents(stream.channel).empty());
        }
      };
    };

    for (const char* method : {"listen", "cancel"}) {
      for (const NamedBytes& garbage : CodecGarbage(method)) {
        group.Raw(channel + " " + method + " " + garbage.name, channel, garbage.bytes);
      }
    }
    for (const NamedValue& wrong : WrongTypes()) {
      group.Call(channel + " listen with " + wrong.name, channel, "listen", wrong.value,
                 wrong.decodes ? listened : quiet(ExpectNotImplemented));
      group.Call(channel + " cancel with " + wrong.name, channel, "cancel", wrong.value,
                 quiet(wrong.decodes ? ExpectSuccess : ExpectNotImplemented));
      group.Call(channel + " second cancel with " + wrong.name, channel, "cancel", wrong.value,
                 quiet(wrong.decodes ? ExpectNoActiveStream : ExpectNotImplemented));
    }
    for (const char* method : {"", "Listen", "listen\n", "\xff\xfe", "cancel & echo KVINJ"}) {
      group.Call(channel + " method '" + method + "'", channel, method, EncodableValue(),
                 quiet(ExpectNotImplemented));
    }
    // A listen while listened to replaces the listener; only the first
    // cancel after them finds one.
    for (int i = 1; i <= 20; ++i) {
      group.Call(channel + " listen " + std::to_string(i) + " in a row", channel, "listen",
                 EncodableValue(), listened);
    }
    for (int i = 1; i <= 20; ++i) {
      group.Call(channel + " cancel " + std::to_string(i) + " in a row", channel, "cancel",
                 EncodableValue(), quiet(i == 1 ? ExpectSuccess : ExpectNoActiveStream));
    }
  }

  // Every stream still carries its events. The announcing ones send their
  // state on a listen; a NaiveProxy start that fails at the missing engine
  // moves its status stream and writes to the native log.
  for (const EventStream& stream : Streams()) {
    driver.TakeEvents(stream.channel);
    ASSERT_TRUE(driver.Listen(stream.channel, EncodableValue(), kWait).ok()) << stream.channel;
  }
  const auto one_event = [&](const std::string& channel) {
    const std::vector<driver::Event> events = driver.TakeEvents(channel);
    EXPECT_EQ(events.size(), 1u) << channel;
    return events.empty() ? EncodableValue() : events.front().value;
  };
  EXPECT_TRUE(std::holds_alternative<flutter::EncodableMap>(one_event("home_gateway_channel/status")));
  EXPECT_TRUE(std::holds_alternative<int64_t>(one_event("vpn_plugin_event_channel")));

  const std::string naive_status = "kelvor_app/tunnel/naiveproxy/status";
  ASSERT_TRUE(driver
                  .Invoke("kelvor_app/tunnel/naiveproxy", "start",
                          MapOf({{"url", EncodableValue(std::string("naive+https://u:p@203.0.113.20:443"))}}),
                          kWait)
                  .ok());
  std::vector<std::string> words;
  while (words.size() < 2) {
    const auto event = driver.WaitEvent(naive_status, std::chrono::seconds(60));
    if (!event) break;
    const std::vector<std::string> strings = StatusStrings(*event);
    words.push_back(strings.empty() ? "(no status event)" : strings.back());
  }
  EXPECT_EQ(words, (std::vector<std::string>{"CONNECTING", "DISCONNECTED"}));
  bool binary_line = false;
  for (const driver::Event& event : driver.TakeEvents("kelvor_native_log")) {
    const auto* line = std::get_if<std::string>(&event.value);
    if (line && line->find("[NaiveProxy/native] binary not found") != std::string::npos) binary_line = true;
  }
  EXPECT_TRUE(binary_line) << "the native log stream carries no line of the failed start";
  group.Finish();
  run.Kill();
}

}  // namespace
}  // namespace kelvor::e2e::hostile
