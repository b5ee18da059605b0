// "vpn_plugin_event_channel" through the client wrapper's event channel and
// the plug-in's stream handler: what each listener receives, and that the
// last event a listener got is always the state last published.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>
#include <flutter/standard_method_codec.h>

#include "fake_messenger.h"
#include "shared_event_sink.h"
#include "vpn_state_stream_handler.h"

namespace {

using flutter::EncodableValue;
using plugin_test::Bytes;
using plugin_test::FakeMessenger;
using namespace vpn_plugin;

const char kChannel[] = "vpn_plugin_event_channel";

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// A reply or event envelope, decoded.
struct Envelope {
  std::string kind = "undecodable";
  bool error = false;
  std::optional<EncodableValue> value;
  std::string code;
  std::string message;
};

Envelope Decode(const Bytes& bytes) {
  struct Result : flutter::MethodResult<EncodableValue> {
    explicit Result(Envelope* out) : out(out) {}
    void SuccessInternal(const EncodableValue* value) override {
      out->kind = "ok";
      if (value) out->value = *value;
    }
    void ErrorInternal(const std::string& code, const std::string& message,
                       const EncodableValue*) override {
      out->kind = "error";
      out->error = true;
      out->code = code;
      out->message = message;
    }
    void NotImplementedInternal() override { out->kind = "not implemented"; }
    Envelope* out;
  };
  Envelope envelope;
  Result result(&envelope);
  Codec().DecodeAndProcessResponseEnvelope(bytes.data(), bytes.size(), &result);
  return envelope;
}

class StateStreamTest : public testing::Test {
 protected:
  StateStreamTest() : sink_(std::make_shared<SharedEventSink>()) {
    channel_ = std::make_unique<flutter::EventChannel<EncodableValue>>(&messenger_, kChannel, &Codec());
    channel_->SetStreamHandler(std::make_unique<VpnStateStreamHandler>(sink_));
  }

  // The decoded answer to "listen" or "cancel": "ok" or "error:<code>:<message>".
  std::string Method(const std::string& name) {
    flutter::MethodCall<EncodableValue> call(name, std::make_unique<EncodableValue>());
    std::optional<Bytes> reply = messenger_.Deliver(kChannel, *Codec().EncodeMethodCall(call));
    if (!reply || reply->empty()) return "no answer";
    const Envelope answer = Decode(*reply);
    return answer.error ? "error:" + answer.code + ":" + answer.message : answer.kind;
  }

  // The events sent since the last call, each the 64-bit integer it holds.
  std::vector<int64_t> Events() {
    std::vector<int64_t> events;
    for (const Bytes& bytes : messenger_.TakeSent(kChannel)) {
      const Envelope event = Decode(bytes);
      if (event.error || !event.value || !std::holds_alternative<int64_t>(*event.value)) {
        ADD_FAILURE() << "an event that is not a 64-bit integer";
        continue;
      }
      events.push_back(std::get<int64_t>(*event.value));
    }
    return events;
  }

  FakeMessenger messenger_;
  std::shared_ptr<SharedEventSink> sink_;
  std::unique_ptr<flutter::EventChannel<EncodableValue>> channel_;
};

using Ints = std::vector<int64_t>;

TEST_F(StateStreamTest, AListenerBeforeAnyStateGetsOneZero) {
  EXPECT_EQ(Method("listen"), "ok");
  EXPECT_EQ(Events(), Ints{0});
}

TEST_F(StateStreamTest, StatesWithoutAListenerAreOnlyRecorded) {
  sink_->PublishState(1);
  sink_->PublishState(2);
  EXPECT_EQ(Events(), Ints{});
  EXPECT_EQ(Method("listen"), "ok");
  EXPECT_EQ(Events(), Ints{2});
}

TEST_F(StateStreamTest, EveryPublishIsSentRepeatsIncluded) {
  ASSERT_EQ(Method("listen"), "ok");
  sink_->PublishState(1);
  sink_->PublishState(0);
  sink_->PublishState(0);
  EXPECT_EQ(Events(), (Ints{0, 1, 0, 0}));
}

TEST_F(StateStreamTest, CancelStopsEventsAndANewListenGetsTheCurrentStateOnce) {
  ASSERT_EQ(Method("listen"), "ok");
  EXPECT_EQ(Method("cancel"), "ok");
  sink_->PublishState(2);
  EXPECT_EQ(Events(), Ints{0});
  EXPECT_EQ(Method("listen"), "ok");
  sink_->PublishState(1);
  EXPECT_EQ(Events(), (Ints{2, 1}));
}

TEST_F(StateStreamTest, CancelWithoutAListenerIsTheWrappersError) {
  EXPECT_EQ(Method("cancel"), "error:error:No active stream to cancel");
  EXPECT_EQ(Events(), Ints{});
}

TEST_F(StateStreamTest, ASecondListenTakesOverTheStream) {
  ASSERT_EQ(Method("listen"), "ok");
  sink_->PublishState(1);
  EXPECT_EQ(Method("listen"), "ok");
  sink_->PublishState(2);
  // One channel, so the events of both listeners arrive in one queue: the
  // first listener's 0 and 1, then the new listener's current state and 2.
  EXPECT_EQ(Events(), (Ints{0, 1, 1, 2}));
  EXPECT_EQ(Method("cancel"), "ok");
  sink_->PublishState(0);
  EXPECT_EQ(Events(), Ints{});
}

TEST_F(StateStreamTest, AClosedSinkSendsNothingAgain) {
  ASSERT_EQ(Method("listen"), "ok");
  sink_->Close();
  sink_->PublishState(1);
  EXPECT_EQ(Method("listen"), "ok");
  EXPECT_EQ(Events(), Ints{0});
  EXPECT_EQ(sink_->LastState(), 1);
}

// Collects the events one listener gets.
class CountingSink : public flutter::EventSink<EncodableValue> {
 public:
  explicit CountingSink(std::shared_ptr<std::vector<int64_t>> events) : events_(std::move(events)) {}

 protected:
  void SuccessInternal(const EncodableValue* event) override {
    events_->push_back(event ? std::get<int64_t>(*event) : -1);
  }
  void ErrorInternal(const std::string&, const std::string&, const EncodableValue*) override {
    events_->push_back(-2);
  }
  void EndOfStreamInternal() override { events_->push_back(-3); }

 private:
  std::shared_ptr<std::vector<int64_t>> events_;
};

TEST(SharedEventSinkTest, ANewListenerTakesTheEventsFromTheOldOne) {
  SharedEventSink sink;
  auto first = std::make_shared<std::vector<int64_t>>();
  auto second = std::make_shared<std::vector<int64_t>>();
  sink.Listen(std::make_unique<CountingSink>(first));
  sink.PublishState(1);
  sink.Listen(std::make_unique<CountingSink>(second));
  sink.PublishState(2);
  EXPECT_EQ(*first, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(*second, (std::vector<int64_t>{1, 2}));
}

// Publishers on several threads race with new listeners. Whatever the
// interleaving, once all are done the current listener's last event is the
// recorded state: the record, the read for a new listener and the send are
// one step, so no listener is left on a stale state.
TEST(SharedEventSinkRaceTest, TheLastEventOfTheListenerIsTheRecordedState) {
  for (int round = 0; round < 200; ++round) {
    SharedEventSink sink;
    std::vector<std::shared_ptr<std::vector<int64_t>>> listeners;
    std::atomic<bool> go{false};
    std::vector<std::thread> publishers;
    for (int32_t state = 1; state <= 3; ++state) {
      publishers.emplace_back([&sink, &go, state] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) sink.PublishState(state);
      });
    }
    go.store(true);
    for (int i = 0; i < 5; ++i) {
      listeners.push_back(std::make_shared<std::vector<int64_t>>());
      sink.Listen(std::make_unique<CountingSink>(listeners.back()));
      std::this_thread::yield();
    }
    for (std::thread& publisher : publishers) publisher.join();
    const std::vector<int64_t>& current = *listeners.back();
    ASSERT_FALSE(current.empty()) << "round " << round;
    ASSERT_EQ(current.back(), sink.LastState()) << "round " << round;
  }
}

}  // namespace
