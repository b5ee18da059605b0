// tunnel_plugin inside KELVOR, seen through the driver: the order its
// channels appear in, every reply of the four pigeon channels (decoded,
// custom values by their type byte), malformed custom values, the state
// stream, what "stop" runs, and what closing the window removes. One KELVOR
// run for all of it, phase after phase: the calls change no machine state
// that a later one reads, except the state, which the stream checks follow
// in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/basic_message.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "plugin_e2e_support.h"

namespace kelvor::e2e::plugin {
namespace {

using driver::Custom;
using driver::FormatWireText;
using driver::MessageAnswer;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr auto kCall = std::chrono::seconds(15);
// "stop" runs three hidden commands and answers after them.
constexpr auto kStopCall = std::chrono::seconds(60);

// A path as the wire text shows it inside a string: each "\\" doubled.
std::string EscapedPath(const std::filesystem::path& path) {
  std::string text;
  for (char c : Utf8Path(path)) {
    if (c == '\\') text += '\\';
    text += c;
  }
  return text;
}

EncodableValue L(EncodableList items) { return EncodableValue(std::move(items)); }
EncodableValue S(const char* text) { return EncodableValue(text); }
const EncodableValue kNull;

class PluginRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the engine a start fails at once and runs nothing, so the
    // replies here stay those of the channels themselves.
    run_.folder().Remove("trusttunnel_client.exe");
    ASSERT_TRUE(run_.StartAndWaitForChannel(kGetState));
  }
  void TearDown() override { run_.Kill(); }

  void CheckRegistrationOrder();
  void CheckRepliesAndMalformedValues();
  void CheckStopsAndStream();
  void CloseAndCheckTheHandlersGo();

  // The decoded reply as text, or what came instead.
  std::string Reply(const std::string& channel, const EncodableValue& message,
                    driver::Timeout timeout = kCall) {
    return Text(driver::SendBasicMessage(run_.driver(), channel, message, timeout));
  }
  std::string ReplyToBytes(const std::string& channel, std::vector<uint8_t> message) {
    return Text(driver::SendBasicMessageBytes(run_.driver(), channel, std::move(message), kCall));
  }
  static std::string Text(const MessageAnswer& answer) {
    switch (answer.kind) {
      case MessageAnswer::Kind::kValue:
        return FormatWireText(answer.value);
      case MessageAnswer::Kind::kEmpty:
        return "<empty>";
      case MessageAnswer::Kind::kNoReply:
        return "<no reply>";
      case MessageAnswer::Kind::kMalformed:
        return "<malformed>";
    }
    return "";
  }

  // The route and ipconfig lines run so far (only the plug-in runs these
  // tools here), each as its arguments.
  std::vector<std::string> RouteAndDnsCommands() {
    std::vector<std::string> lines;
    for (const fakes::FakeRecord& record : fakes::ReadRecords(run_.folder().records())) {
      if (record.tool != "route" && record.tool != "ipconfig") continue;
      std::string line = record.tool;
      for (size_t i = 1; i < record.argv.size(); ++i) line += " " + record.argv[i];
      lines.push_back(line);
    }
    return lines;
  }

  KelvorRun run_{"plugin-channels"};
};

void PluginRunTest::CheckRegistrationOrder() {
  // The stream and the four API channels, in registration order.
  std::vector<std::string> registered;
  for (const driver::Report& report : ReportsOf(run_.driver().reports(), "set_handler")) {
    if (std::find(kPluginChannels.begin(), kPluginChannels.end(), report.fields.at(0)) !=
        kPluginChannels.end()) {
      registered.push_back(report.fields.at(0));
    }
  }
  EXPECT_EQ(registered, kPluginChannels);
}

void PluginRunTest::CheckRepliesAndMalformedValues() {
  driver::Driver& driver = run_.driver();
  // A listener before any start gets exactly one 0, as a 64-bit integer.
  ASSERT_TRUE(driver.Listen(kStateChannel, kNull, kCall).ok());
  EXPECT_EQ(StateEvents(driver), std::vector<std::string>{"0L"});

  // getCurrentState: [#129(0)] byte for byte; its message is never read,
  // so one full of custom values changes nothing.
  const MessageAnswer state = driver::SendBasicMessage(driver, kGetState, kNull, kCall);
  ASSERT_EQ(state.kind, MessageAnswer::Kind::kValue);
  EXPECT_EQ(state.bytes, B({12, 1, 129, 3, 0, 0, 0, 0}));
  const EncodableValue every_custom_type = L(
      {Custom(129, EncodableValue(1)),
       EncodableValue(EncodableMap{
           {S("response"),
            Custom(133, L({Custom(130, EncodableValue(2)),
                           L({Custom(134, L({Custom(131, EncodableValue(3)),
                                             Custom(132, EncodableValue(int64_t{4}))}))})}))},
           {S("empty"), Custom(133, L({kNull, kNull}))}})});
  EXPECT_EQ(Reply(kGetState, every_custom_type), "[#129(0)]");

  // start: the argument errors, in the exact texts, and the manager's own
  // error for the missing engine, which reports 1 then 0.
  struct StartCase {
    EncodableValue message;
    std::string reply;
  };
  const std::string refusal = "[\"binary_not_found\", \"trusttunnel_client.exe not found in " +
                              EscapedPath(run_.folder().root()) + "\", null]";
  const std::vector<StartCase> start_cases = {
      {L({kNull, S("x")}), R"(["server_name_arg unexpectedly null.", "Error", null])"},
      {L({S("a")}), R"(["invalid vector subscript", "Error", null])"},
      {L({S("a"), kNull}), R"(["config_arg unexpectedly null.", "Error", null])"},
      {EncodableValue(EncodableMap{{S("a"), S("b")}}), R"(["bad variant access", "Error", null])"},
      {L({S("a"), EncodableValue(2)}), R"(["bad variant access", "Error", null])"},
      // Every custom type, read in items the handler never looks at.
      {L({S("srv"), S("cfg"), every_custom_type}), refusal},
  };
  for (const StartCase& c : start_cases) {
    // The failing start runs its route and DNS commands first.
    EXPECT_EQ(Reply(kStart, c.message, kStopCall), c.reply) << FormatWireText(c.message);
  }
  EXPECT_EQ(StateEvents(driver), (std::vector<std::string>{"1L", "0L"}));

  // Malformed custom values: the wrapper's empty reply, never a crash; the
  // plug-in still answers afterwards.
  const std::vector<std::vector<uint8_t>> malformed = {
      B({12, 2, 7, 1, 'a', 129, 7, 1, 'x'}),                       // state as a string
      B({12, 2, 7, 1, 'a', 129, 4, 0, 0, 0, 0, 1, 0, 0, 0}),       // state past 32 bits
      B({12, 1, 133, 3, 5, 0, 0, 0}),                              // record not a list
      B({12, 1, 133, 12, 2, 131, 3, 1, 0, 0, 0, 0}),               // code of another type
      B({12, 1, 134, 12, 2, 132, 3, 1, 0, 0, 0, 131, 3, 1, 0, 0, 0}),  // fields swapped
      B({12, 1, 134, 12, 1, 131, 3, 1, 0, 0, 0}),                  // one field
      B({12, 1, 13, 1, 7, 1, 'k', 12, 1, 129}),                    // cut off in a map
  };
  for (const auto& bytes : malformed) {
    EXPECT_EQ(ReplyToBytes(kStart, bytes), "<empty>") << "message of " << bytes.size() << " bytes";
  }
  EXPECT_EQ(Reply(kGetState, kNull), "[#129(0)]");

  // updateConfiguration takes anything in two items and changes nothing.
  EXPECT_EQ(Reply(kUpdate, L({EncodableValue(1), EncodableValue(2)})), "[null]");
  EXPECT_EQ(Reply(kUpdate, L({S("srv"), S("cfg")})), "[null]");
  EXPECT_EQ(Reply(kUpdate, L({S("srv")})), R"(["invalid vector subscript", "Error", null])");
  EXPECT_EQ(Reply(kUpdate, S("srv")), R"(["bad variant access", "Error", null])");
  EXPECT_EQ(StateEvents(driver), std::vector<std::string>{});
}

void PluginRunTest::CheckStopsAndStream() {
  driver::Driver& driver = run_.driver();
  // The start-up cleanup's dozens of hidden commands would slow the stops
  // down; it ends with the OpenVPN kill switch.
  ASSERT_TRUE(WaitUntil(
      [&] { return run_.Stdout().find("[OpenVPN/native] kill switch disabled") != std::string::npos; },
      std::chrono::seconds(120)));

  // Two stops: two identical events; each clears the split default routes
  // and flushes the DNS cache through the shared runner, in that order.
  const size_t before_stops = RouteAndDnsCommands().size();
  EXPECT_EQ(Reply(kStop, kNull, kStopCall), "[null]");
  EXPECT_EQ(Reply(kStop, S("ignored"), kStopCall), "[null]");
  EXPECT_EQ(StateEvents(driver), (std::vector<std::string>{"0L", "0L"}));
  const std::vector<std::string> one_stop = {"route delete 0.0.0.0 mask 128.0.0.0",
                                             "route delete 128.0.0.0 mask 128.0.0.0",
                                             "ipconfig /flushdns"};
  std::vector<std::string> two_stops = one_stop;
  two_stops.insert(two_stops.end(), one_stop.begin(), one_stop.end());
  const std::vector<std::string> commands = RouteAndDnsCommands();
  EXPECT_EQ(std::vector<std::string>(commands.begin() + std::min(before_stops, commands.size()), commands.end()),
            two_stops);
  const std::string out = run_.Stdout();
  EXPECT_NE(out.find("KELVOR TrustTunnel: DNS cache flushed"), std::string::npos);
  EXPECT_NE(out.find("KELVOR TrustTunnel: cleared stale split-default routes (0.0.0.0/1, "
                     "128.0.0.0/1)"),
            std::string::npos);
  EXPECT_NE(out.find("KELVOR TrustTunnel: Start() called for srv"), std::string::npos);

  // Cancel stops the events; a new listen gets the current state once; a
  // second listen without cancel takes the stream over.
  ASSERT_TRUE(driver.Cancel(kStateChannel, kNull, kCall).ok());
  EXPECT_EQ(Reply(kStop, kNull, kStopCall), "[null]");
  EXPECT_EQ(StateEvents(driver), std::vector<std::string>{});
  ASSERT_TRUE(driver.Listen(kStateChannel, kNull, kCall).ok());
  EXPECT_EQ(StateEvents(driver), std::vector<std::string>{"0L"});
  ASSERT_TRUE(driver.Listen(kStateChannel, kNull, kCall).ok());
  EXPECT_EQ(Reply(kStop, kNull, kStopCall), "[null]");
  EXPECT_EQ(StateEvents(driver), (std::vector<std::string>{"0L", "0L"}));

  // "cancel" without a listener is the client wrapper's error.
  ASSERT_TRUE(driver.Cancel(kStateChannel, kNull, kCall).ok());
  const driver::MethodReply second_cancel = driver.Cancel(kStateChannel, kNull, kCall);
  EXPECT_EQ(second_cancel.kind, driver::MethodReply::Kind::kError);
  EXPECT_EQ(second_cancel.error_code, "error");
  EXPECT_EQ(second_cancel.error_message, "No active stream to cancel");
}

// Closing the window destroys the engine, and with it the plug-in: its
// four API handlers and its stream handler are removed while the engine
// still runs, and no state event leaves once that has begun.
void PluginRunTest::CloseAndCheckTheHandlersGo() {
  driver::Driver& driver = run_.driver();
  ASSERT_TRUE(driver.Listen(kStateChannel, kNull, kCall).ok());
  EXPECT_EQ(StateEvents(driver), std::vector<std::string>{"0L"});
  // What arrives from here on, in arrival order: "event" for a state
  // event, the report otherwise.
  std::mutex mutex;
  std::vector<std::string> arrivals;
  driver.SetEventObserver([&](const std::string& channel, const driver::Event&) {
    if (channel != kStateChannel) return;
    std::lock_guard<std::mutex> lock(mutex);
    arrivals.push_back("event");
  });
  driver.SetReportObserver([&](const driver::Report& report) {
    std::lock_guard<std::mutex> lock(mutex);
    arrivals.push_back(report.event + (report.fields.empty() ? "" : " " + report.fields[0]));
  });
  const std::optional<DWORD> exit_code = run_.CloseAndWait(std::chrono::seconds(120));
  const bool disconnected = driver.WaitForDisconnect(std::chrono::seconds(10));
  driver.SetEventObserver(nullptr);
  driver.SetReportObserver(nullptr);
  ASSERT_EQ(exit_code, std::optional<DWORD>(0));
  ASSERT_TRUE(disconnected);

  std::vector<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(mutex);
    seen = arrivals;
  }
  const auto destroyed = std::find(seen.begin(), seen.end(), "engine_destroyed");
  ASSERT_NE(destroyed, seen.end());
  // Every plug-in channel is cleared before the engine is gone.
  std::vector<std::string> cleared;
  for (auto it = seen.begin(); it != destroyed; ++it) {
    for (const std::string& channel : kPluginChannels) {
      if (*it == "clear_handler " + channel) cleared.push_back(channel);
    }
  }
  std::vector<std::string> expected = kPluginChannels;
  std::sort(expected.begin(), expected.end());
  std::sort(cleared.begin(), cleared.end());
  EXPECT_EQ(cleared, expected);
  // The listener was there to hear one, but no event went out.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "event"), 0);
  // Whether a message after the plug-in's destruction reaches nothing
  // cannot be seen from here: the engine delivers none once it has begun
  // to go. The plug-in's in-process lifetime test shows it.
}

TEST_F(PluginRunTest, RepliesStreamStopsAndClose) {
  CheckRegistrationOrder();
  CheckRepliesAndMalformedValues();
  if (HasFatalFailure()) return;
  CheckStopsAndStream();
  if (HasFatalFailure()) return;
  CloseAndCheckTheHandlersGo();
}

}  // namespace
}  // namespace kelvor::e2e::plugin
