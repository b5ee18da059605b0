/*
 * Exercises OwnedMethodChannel and OwnedEventChannel through FakeMessenger, which stores
 * registered handlers by channel name and records every outgoing message. Calls are encoded with
 * the standard method codec and fed straight into the stored handler. The reply envelope is then
 * decoded into a Decoded. EchoOwner wires both channels to one object, so the tests cover
 * registration and removal, dispatch, error and not-implemented replies, and listen and cancel on
 * the event channel.
 */
#include "channel_handlers.h"

#include <gtest/gtest.h>

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

// Both encoding and decoding use the same codec instance, matching what the channels use.
const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// Plays the engine's messenger: keeps the handlers and records what is sent.
class FakeMessenger : public flutter::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    std::vector<uint8_t> message;
  };

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override {
    // The reply callback is ignored, since events sent to the interface expect no answer. sent is
    // mutable because Send is const.
    sent.push_back({channel, std::vector<uint8_t>(message, message + message_size)});
  }

  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    // A null handler unregisters the channel. This is how the destruction test sees an empty map.
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }

  // Delivers a method call as the user interface would; returns the reply.
  std::vector<uint8_t> Call(const std::string& channel, const std::string& method,
                            std::unique_ptr<EncodableValue> arguments = nullptr) {
    flutter::MethodCall<EncodableValue> call(method, std::move(arguments));
    auto message = Codec().EncodeMethodCall(call);
    std::vector<uint8_t> answer;
    // at() throws if no handler is registered. answer is only filled if the handler replies before
    // returning; an empty answer decodes as not implemented.
    handlers.at(channel)(message->data(), message->size(),
                         [&answer](const uint8_t* reply, size_t size) {
                           answer.assign(reply, reply + size);
                         });
    return answer;
  }

  mutable std::vector<Sent> sent;
  std::map<std::string, flutter::BinaryMessageHandler> handlers;
};

// What a reply or an event envelope said.
struct Decoded {
  bool success = false;
  bool not_implemented = false;
  std::string error_code;
  std::optional<EncodableValue> value;
};

Decoded Decode(const std::vector<uint8_t>& envelope) {
  Decoded decoded;
  // An empty envelope is how a missing handler or an unimplemented call is answered.
  if (envelope.empty()) {
    decoded.not_implemented = true;
    return decoded;
  }
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        decoded.success = true;
        // A success with no value leaves value empty.
        if (value) decoded.value = *value;
      },
      [&](const std::string& code, const std::string&, const EncodableValue*) {
        decoded.error_code = code;
      },
      [&]() { decoded.not_implemented = true; });
  Codec().DecodeAndProcessResponseEnvelope(envelope.data(), envelope.size(), &result);
  return decoded;
}

// A small owner in the shape every manager has.
class EchoOwner {
 public:
  // The tests expect these names to come out as kMethods and kEvents below.
  explicit EchoOwner(flutter::BinaryMessenger* messenger)
      : method_channel_(messenger, TunnelMethodChannelName("echo"), this),
        status_channel_(messenger, TunnelEventChannelName("echo")) {}

  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    // Records every method name before dispatch, including unknown ones.
    calls.push_back(call.method_name());
    if (call.method_name() == "echo") {
      result->Success(call.arguments() ? *call.arguments() : EncodableValue());
    } else if (call.method_name() == "start") {
      // start accepts only map arguments; anything else gets INVALID_ARGS.
      if (!std::holds_alternative<EncodableMap>(*call.arguments())) {
        result->Error("INVALID_ARGS", "Expected map arguments for start");
        return;
      }
      result->Success();
    } else {
      // Names are matched case-sensitively, so "Echo" lands here.
      result->NotImplemented();
    }
  }

  EventSinkSlot& slot() { return status_channel_.slot(); }

  std::vector<std::string> calls;

 private:
  OwnedMethodChannel method_channel_;
  OwnedEventChannel status_channel_;
};

constexpr char kMethods[] = "kelvor_app/tunnel/echo";
constexpr char kEvents[] = "kelvor_app/tunnel/echo/status";

class ChannelHandlersTest : public testing::Test {
 protected:
  FakeMessenger messenger_;
};

TEST_F(ChannelHandlersTest, OwnerRegistersBothChannelsAndRemovesThemWhenGone) {
  {
    EchoOwner owner(&messenger_);
    EXPECT_EQ(messenger_.handlers.count(kMethods), 1u);
    EXPECT_EQ(messenger_.handlers.count(kEvents), 1u);
  }
  // Leaving the scope destroys the owner, and both channels unregister.
  EXPECT_TRUE(messenger_.handlers.empty());
}

TEST_F(ChannelHandlersTest, MethodCallsReachTheOwnerAndAreAnswered) {
  EchoOwner owner(&messenger_);
  const Decoded echo =
      Decode(messenger_.Call(kMethods, "echo", std::make_unique<EncodableValue>("ping")));
  EXPECT_TRUE(echo.success);
  EXPECT_EQ(echo.value, EncodableValue("ping"));

  // The integer 5 is not a map, so start rejects it.
  const Decoded bad = Decode(messenger_.Call(kMethods, "start", std::make_unique<EncodableValue>(5)));
  EXPECT_EQ(bad.error_code, "INVALID_ARGS");

  const Decoded unknown = Decode(messenger_.Call(kMethods, "Echo"));
  EXPECT_TRUE(unknown.not_implemented);

  // Shows that all three calls reached the owner, even the unanswered one.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"echo", "start", "Echo"}));
}

TEST_F(ChannelHandlersTest, ListenedEventsGoOutAsSuccessEnvelopes) {
  EchoOwner owner(&messenger_);
  // listen on the event channel is acknowledged as a success.
  EXPECT_TRUE(Decode(messenger_.Call(kEvents, "listen")).success);
  ASSERT_TRUE(owner.slot().Send(EncodableValue("CONNECTING")));

  ASSERT_EQ(messenger_.sent.size(), 1u);
  EXPECT_EQ(messenger_.sent[0].channel, kEvents);
  const Decoded event = Decode(messenger_.sent[0].message);
  EXPECT_TRUE(event.success);
  EXPECT_EQ(event.value, EncodableValue("CONNECTING"));
}

TEST_F(ChannelHandlersTest, SecondListenKeepsOneListener) {
  EchoOwner owner(&messenger_);
  messenger_.Call(kEvents, "listen");
  // The second listen replaces the first listener rather than adding one, so one Send yields one
  // message.
  messenger_.Call(kEvents, "listen");
  owner.slot().Send(EncodableValue(1));
  EXPECT_EQ(messenger_.sent.size(), 1u);
}

TEST_F(ChannelHandlersTest, CancelThenSendSendsNothing) {
  EchoOwner owner(&messenger_);
  messenger_.Call(kEvents, "listen");
  EXPECT_TRUE(Decode(messenger_.Call(kEvents, "cancel")).success);
  EXPECT_FALSE(owner.slot().Send(EncodableValue("DISCONNECTED")));
  EXPECT_TRUE(messenger_.sent.empty());
}

TEST_F(ChannelHandlersTest, OnListenGreetsEachNewListener) {
  OwnedEventChannel channel(&messenger_, "home_gateway_channel/status",
                            [](EventSinkSlot::Sink& sink) {
                              sink.Success(EncodableValue(EncodableMap{
                                  {EncodableValue("running"), EncodableValue(false)}}));
                            });
  // The greeting runs on every listen, so the two listens give two messages. The second message
  // shows that a repeat listener is also greeted.
  messenger_.Call("home_gateway_channel/status", "listen");
  messenger_.Call("home_gateway_channel/status", "listen");
  ASSERT_EQ(messenger_.sent.size(), 2u);
  const Decoded greeting = Decode(messenger_.sent[1].message);
  EXPECT_EQ(greeting.value,
            EncodableValue(EncodableMap{{EncodableValue("running"), EncodableValue(false)}}));
}

}  // namespace
