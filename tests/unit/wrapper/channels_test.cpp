// Method, event and basic message channels as the user interface sees them
// through a messenger.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/basic_message_channel.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/event_channel.h"
#include "flutter/event_stream_handler_functions.h"
#include "flutter/method_channel.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The standard method codec singleton, shared by the channels and by the expected envelopes.
const flutter::StandardMethodCodec& MethodCodec() { return flutter::StandardMethodCodec::GetInstance(); }

// Plays the engine: keeps the handlers, records what the native side sends
// and counts the answers to each delivered message.
class FakeMessenger : public flutter::BinaryMessenger {
 public:
  // One outgoing message. The reply callback is kept so a test can answer it later.
  struct Sent {
    std::string channel;
    Bytes message;
    flutter::BinaryReply reply;
  };

  // Shared between the test and the reply closure, so answers that arrive from a worker after
  // Deliver returns are still counted. The mutex guards count and last.
  struct Answers {
    std::mutex mutex;
    int count = 0;
    Bytes last;
  };

  // The interface makes Send const, so the record is mutable. It is locked because sinks and
  // results send from worker threads.
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            flutter::BinaryReply reply) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({channel, Bytes(message, message + size), std::move(reply)});
  }

  // An empty handler erases the channel, which HasHandler then reports.
  void SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // Runs the channel's handler synchronously. at() throws std::out_of_range when no handler is
  // registered. The returned Answers can still change later if the handler kept its reply.
  std::shared_ptr<Answers> Deliver(const std::string& channel, const Bytes& message) {
    auto answers = std::make_shared<Answers>();
    handlers_.at(channel)(message.data(), message.size(),
                          [answers](const uint8_t* data, size_t size) {
                            std::lock_guard<std::mutex> lock(answers->mutex);
                            ++answers->count;
                            answers->last.assign(data, data + size);
                          });
    return answers;
  }

  // Encodes a method call whose arguments default to a null value, then delivers it.
  std::shared_ptr<Answers> Call(const std::string& channel, const std::string& method,
                                EncodableValue arguments = EncodableValue()) {
    flutter::MethodCall<EncodableValue> call(method, std::make_unique<EncodableValue>(std::move(arguments)));
    return Deliver(channel, *MethodCodec().EncodeMethodCall(call));
  }

  // Swaps out everything sent so far, so each call returns only what was sent since the previous
  // one.
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Sent> sent;
    sent.swap(sent_);
    return sent;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Sent> sent_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

// Builds the expected replies with the same codec the channels use, so comparisons are byte for
// byte.
Bytes SuccessEnvelope(const EncodableValue& value) { return *MethodCodec().EncodeSuccessEnvelope(&value); }
Bytes SuccessEnvelope() { return *MethodCodec().EncodeSuccessEnvelope(); }
Bytes ErrorEnvelope(const std::string& code, const std::string& message) {
  return *MethodCodec().EncodeErrorEnvelope(code, message);
}

// ---- Method channel ----

class MethodChannelTest : public testing::Test {
 protected:
  FakeMessenger messenger_;
  // Declared after messenger_, so the messenger exists when the channel takes its address and is
  // destroyed after the channel.
  flutter::MethodChannel<> channel_{&messenger_, "kelvor_app/test", &MethodCodec()};
};

TEST_F(MethodChannelTest, HandlerSeesTheCallAndItsAnswerIsTheReply) {
  std::string seen_method;
  EncodableValue seen_arguments;
  channel_.SetMethodCallHandler([&](const auto& call, auto result) {
    seen_method = call.method_name();
    seen_arguments = *call.arguments();
    result->Success(EncodableValue("done"));
  });
  EncodableValue arguments(EncodableMap{{EncodableValue("mode"), EncodableValue(2)}});
  auto answers = messenger_.Call("kelvor_app/test", "start", arguments);
  EXPECT_EQ(seen_method, "start");
  EXPECT_EQ(seen_arguments, arguments);
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, SuccessEnvelope(EncodableValue("done")));
}

// Success with no value encodes an empty success envelope, Error encodes code and message with
// null details, and NotImplemented is an empty reply.
TEST_F(MethodChannelTest, EachKindOfAnswerIsEncoded) {
  struct Case {
    const char* method;
    Bytes reply;
  };
  const Case cases[] = {
      {"ok", SuccessEnvelope()},
      {"fail", *MethodCodec().EncodeErrorEnvelope("INVALID_ARGS", "Expected map arguments for start",
                                                  nullptr)},
      {"unknown", Bytes{}},
  };
  channel_.SetMethodCallHandler([](const auto& call, auto result) {
    if (call.method_name() == "ok") {
      result->Success();
    } else if (call.method_name() == "fail") {
      result->Error("INVALID_ARGS", "Expected map arguments for start");
    } else {
      result->NotImplemented();
    }
  });
  for (const Case& c : cases) {
    auto answers = messenger_.Call("kelvor_app/test", c.method);
    EXPECT_EQ(answers->count, 1) << c.method;
    EXPECT_EQ(answers->last, c.reply) << c.method;
  }
}

// Bytes that do not decode as a method call are answered with one empty reply and never reach the
// handler.
TEST_F(MethodChannelTest, UndecodableCallIsAnsweredNotImplementedWithoutTheHandler) {
  int handler_calls = 0;
  channel_.SetMethodCallHandler([&](const auto&, auto result) {
    ++handler_calls;
    result->Success();
  });
  const Bytes garbage[] = {Bytes{0x03, 0x01}, Bytes{0x0f}, Bytes{}, Bytes{0x07, 0x05, 'a'}};
  for (const Bytes& message : garbage) {
    auto answers = messenger_.Deliver("kelvor_app/test", message);
    EXPECT_EQ(answers->count, 1);
    EXPECT_TRUE(answers->last.empty());
  }
  EXPECT_EQ(handler_calls, 0);
}

// Only the first answer is sent; the later Error and NotImplemented are ignored.
TEST_F(MethodChannelTest, ResultAnswersOnceEvenWhenAnsweredAgain) {
  channel_.SetMethodCallHandler([](const auto&, auto result) {
    result->Success(EncodableValue(1));
    result->Error("ERROR", "late");
    result->NotImplemented();
  });
  auto answers = messenger_.Call("kelvor_app/test", "x");
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, SuccessEnvelope(EncodableValue(1)));
}

// The result is moved into a thread and Deliver returns first. The answer is read after join,
// through the shared Answers.
TEST_F(MethodChannelTest, ResultMovedToAWorkerAnswersFromThere) {
  std::thread worker;
  channel_.SetMethodCallHandler([&](const auto&, auto result) {
    worker = std::thread([result = std::move(result)]() mutable { result->Success(EncodableValue(true)); });
  });
  auto answers = messenger_.Call("kelvor_app/test", "slow");
  worker.join();
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, SuccessEnvelope(EncodableValue(true)));
}

// Destroying the result without answering sends one empty reply, which the other side reads as not
// implemented.
TEST_F(MethodChannelTest, DroppedResultAnswersNotImplemented) {
  channel_.SetMethodCallHandler([](const auto&, auto) {});
  auto answers = messenger_.Call("kelvor_app/test", "forgotten");
  EXPECT_EQ(answers->count, 1);
  EXPECT_TRUE(answers->last.empty());
}

// The standard codec cannot write a CustomEncodableValue, so the result sends an encode_error
// envelope instead.
TEST_F(MethodChannelTest, UnencodableAnswerBecomesAnError) {
  channel_.SetMethodCallHandler([](const auto&, auto result) {
    result->Success(EncodableValue(flutter::CustomEncodableValue(42)));
  });
  auto answers = messenger_.Call("kelvor_app/test", "x");
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, ErrorEnvelope("encode_error", "The reply could not be encoded"));
}

TEST_F(MethodChannelTest, NullHandlerRemovesTheRegistration) {
  channel_.SetMethodCallHandler([](const auto&, auto result) { result->Success(); });
  ASSERT_TRUE(messenger_.HasHandler("kelvor_app/test"));
  channel_.SetMethodCallHandler(nullptr);
  EXPECT_FALSE(messenger_.HasHandler("kelvor_app/test"));
}

// Each reply shape reaches the matching callback: a success envelope, an error envelope, an empty
// reply as not implemented, and undecodable bytes as decode_error.
TEST_F(MethodChannelTest, InvokeMethodSendsTheCallAndDecodesEachReply) {
  struct Case {
    const char* name;
    Bytes reply;
    std::string expected;
  };
  const Case cases[] = {
      {"success", SuccessEnvelope(EncodableValue(5)), "success 5"},
      {"error", ErrorEnvelope("E", "bad"), "error E bad"},
      {"not_implemented", Bytes{}, "not implemented"},
      {"garbage", Bytes{0x09}, "error decode_error The reply could not be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome;
    auto result = std::make_unique<flutter::MethodResultFunctions<>>(
        [&](const EncodableValue* v) { outcome = "success " + std::to_string(std::get<int32_t>(*v)); },
        [&](const std::string& code, const std::string& message, const EncodableValue*) {
          outcome = "error " + code + " " + message;
        },
        [&] { outcome = "not implemented"; });
    // The call is only recorded here; the reply arrives when the test invokes the stored callback.
    channel_.InvokeMethod("ping", std::make_unique<EncodableValue>("host"), std::move(result));
    auto sent = messenger_.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, "kelvor_app/test");
    auto call = MethodCodec().DecodeMethodCall(sent[0].message);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->method_name(), "ping");
    EXPECT_EQ(*call->arguments(), EncodableValue("host"));
    ASSERT_TRUE(sent[0].reply);
    sent[0].reply(c.reply.data(), c.reply.size());
    EXPECT_EQ(outcome, c.expected);
  }
}

// ---- Event channel ----

class EventChannelTest : public testing::Test {
 protected:
  // Refuses a listen whose argument is "refuse" and otherwise keeps the sink. Cancel logs and
  // drops the sink.
  void SetUp() override {
    auto channel = std::make_unique<flutter::EventChannel<>>(&messenger_, "kelvor_app/test/status",
                                                             &MethodCodec());
    channel->SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<>>(
        [this](const EncodableValue* arguments, std::unique_ptr<flutter::EventSink<>>&& events)
            -> std::unique_ptr<flutter::StreamHandlerError<>> {
          log_.push_back("listen");
          if (arguments && *arguments == EncodableValue("refuse")) {
            return std::make_unique<flutter::StreamHandlerError<>>("DENIED", "not now", nullptr);
          }
          sink_ = std::move(events);
          return nullptr;
        },
        [this](const EncodableValue*) -> std::unique_ptr<flutter::StreamHandlerError<>> {
          log_.push_back("cancel");
          sink_.reset();
          return nullptr;
        }));
    // The registration outlives the channel object.
  }

  // Sends listen with the given arguments, which default to a null value.
  std::shared_ptr<FakeMessenger::Answers> Listen(EncodableValue arguments = EncodableValue()) {
    return messenger_.Call("kelvor_app/test/status", "listen", std::move(arguments));
  }

  FakeMessenger messenger_;
  // Declared after messenger_, so a sink still held at teardown is destroyed before the messenger
  // it sends through.
  std::unique_ptr<flutter::EventSink<>> sink_;
  std::vector<std::string> log_;
};

TEST_F(EventChannelTest, ListenHandsOverASinkAndAnswersSuccess) {
  auto answers = Listen();
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, SuccessEnvelope());
  EXPECT_NE(sink_, nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"listen"}));
}

// Error events become error envelopes. EndOfStream sends an empty message, which differs from a
// success without a value, an empty success envelope.
TEST_F(EventChannelTest, EventsTravelAsEnvelopesAndEndOfStreamAsAnEmptyMessage) {
  Listen();
  ASSERT_NE(sink_, nullptr);
  const EncodableValue status(EncodableList{EncodableValue("00:00:00"), EncodableValue("CONNECTING")});
  sink_->Success(status);
  sink_->Error("TUNNEL", "engine exited");
  sink_->Success();
  sink_->EndOfStream();
  auto sent = messenger_.TakeSent();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& s : sent) EXPECT_EQ(s.channel, "kelvor_app/test/status");
  EXPECT_EQ(sent[0].message, SuccessEnvelope(status));
  EXPECT_EQ(sent[1].message, ErrorEnvelope("TUNNEL", "engine exited"));
  EXPECT_EQ(sent[2].message, SuccessEnvelope());
  EXPECT_TRUE(sent[3].message.empty());
}

// The sink sends from a worker thread; FakeMessenger's lock guards the record.
TEST_F(EventChannelTest, SinkSendsFromAnyThread) {
  Listen();
  ASSERT_NE(sink_, nullptr);
  std::thread worker([this] { sink_->Success(EncodableValue(int64_t{3})); });
  worker.join();
  auto sent = messenger_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, SuccessEnvelope(EncodableValue(int64_t{3})));
}

// A cancel with no open stream is answered with an error and does not run the cancel callback
// again.
TEST_F(EventChannelTest, CancelEndsTheListenerAndASecondCancelIsAnError) {
  Listen();
  auto first = messenger_.Call("kelvor_app/test/status", "cancel");
  EXPECT_EQ(first->last, SuccessEnvelope());
  EXPECT_EQ(sink_, nullptr);
  auto second = messenger_.Call("kelvor_app/test/status", "cancel");
  EXPECT_EQ(second->last, ErrorEnvelope("error", "No active stream to cancel"));
  EXPECT_EQ(log_, (std::vector<std::string>{"listen", "cancel"}));
}

// A listen while a stream is open runs the cancel callback first, then listen, and answers
// success.
TEST_F(EventChannelTest, SecondListenCancelsTheFirstThenListensAgain) {
  Listen();
  auto answers = Listen();
  EXPECT_EQ(answers->last, SuccessEnvelope());
  EXPECT_EQ(log_, (std::vector<std::string>{"listen", "cancel", "listen"}));
  ASSERT_NE(sink_, nullptr);
  sink_->Success(EncodableValue(1));
  EXPECT_EQ(messenger_.TakeSent().size(), 1u);
  // The stream is open again, so a cancel succeeds.
  EXPECT_EQ(messenger_.Call("kelvor_app/test/status", "cancel")->last, SuccessEnvelope());
}

// The error returned by the listen callback becomes the error envelope of the listen reply.
TEST_F(EventChannelTest, ListenErrorIsTheAnswer) {
  auto answers = Listen(EncodableValue("refuse"));
  EXPECT_EQ(answers->last, ErrorEnvelope("DENIED", "not now"));
}

// Methods other than listen and cancel, and undecodable bytes, get one empty reply and never reach
// the stream handler.
TEST_F(EventChannelTest, OtherMethodsAndGarbageGetAnEmptyAnswer) {
  auto other = messenger_.Call("kelvor_app/test/status", "pause");
  EXPECT_EQ(other->count, 1);
  EXPECT_TRUE(other->last.empty());
  auto garbage = messenger_.Deliver("kelvor_app/test/status", Bytes{0x0d, 0xff});
  EXPECT_EQ(garbage->count, 1);
  EXPECT_TRUE(garbage->last.empty());
  EXPECT_TRUE(log_.empty());
}

// ---- Basic message channel ----

TEST(BasicMessageChannelTest, HandlerRepliesWithAnEncodedValue) {
  // Messages use the standard message codec directly, not method envelopes. Undecodable bytes
  // still get exactly one empty reply.
  FakeMessenger messenger;
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  flutter::BasicMessageChannel<> channel(&messenger, "dev.flutter.pigeon.test", &codec);
  EncodableValue seen;
  channel.SetMessageHandler([&](const EncodableValue& message, const flutter::MessageReply<>& reply) {
    seen = message;
    reply(EncodableValue(EncodableList{EncodableValue()}));
  });
  const EncodableValue request(EncodableList{EncodableValue("a"), EncodableValue("b")});
  auto answers = messenger.Deliver("dev.flutter.pigeon.test", *codec.EncodeMessage(request));
  EXPECT_EQ(seen, request);
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, *codec.EncodeMessage(EncodableValue(EncodableList{EncodableValue()})));

  auto garbage = messenger.Deliver("dev.flutter.pigeon.test", Bytes{0x0c, 0x02, 0x00});
  EXPECT_EQ(garbage->count, 1);
  EXPECT_TRUE(garbage->last.empty());
}

// A send without a reply callback records an empty reply. The reply callback receives the raw
// reply bytes, not a decoded value.
TEST(BasicMessageChannelTest, SendEncodesTheMessageAndPassesTheReply) {
  FakeMessenger messenger;
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  flutter::BasicMessageChannel<> channel(&messenger, "dev.flutter.pigeon.test", &codec);
  Bytes reply_seen;
  channel.Send(EncodableValue(int64_t{9}), [&](const uint8_t* data, size_t size) { reply_seen.assign(data, data + size); });
  channel.Send(EncodableValue("no reply"));
  auto sent = messenger.TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, *codec.EncodeMessage(EncodableValue(int64_t{9})));
  EXPECT_EQ(sent[1].message, *codec.EncodeMessage(EncodableValue("no reply")));
  EXPECT_FALSE(sent[1].reply);
  ASSERT_TRUE(sent[0].reply);
  const Bytes answer{0x01};
  sent[0].reply(answer.data(), answer.size());
  EXPECT_EQ(reply_seen, answer);
}

}  // namespace
