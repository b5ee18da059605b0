// The manager's channel handlers when the engine side fails under them: an
// event that cannot be sent throws out of the messenger, and the call (or
// the listen) that caused it is answered "ERROR" with the reason instead
// of the exception reaching the engine's callback. The manager keeps
// answering afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "home_gateway_manager.h"
#include "routed_test_support.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using namespace std::chrono_literals;

// The user interface's side, whose event channel can be made to fail.
class FailingEventsMessenger : public routed_test::FakeMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override {
    if (failing && channel == kGatewayStatusChannel) throw std::runtime_error("event channel gone");
    FakeMessenger::Send(channel, message, message_size, std::move(reply));
  }

  std::atomic<bool> failing{false};
};

EncodableValue Offline() {
  return EncodableValue(EncodableMap{{EncodableValue("state"), EncodableValue("OFFLINE")},
                                     {EncodableValue("peers"), EncodableValue(EncodableList{})}});
}

TEST(GatewayManagerErrors, AFailingEventSendIsAnsweredAsErrorAndTheManagerGoesOn) {
  FailingEventsMessenger messenger;
  HomeGatewayManager manager(&messenger);
  messenger.failing = true;

  // The listen's first status event fails.
  routed_test::FakeMessenger::Reply listen;
  EXPECT_NO_THROW(listen = messenger.Call(kGatewayStatusChannel, "listen"));
  EXPECT_EQ(listen.error_code, "ERROR");
  EXPECT_EQ(listen.error_message, "event channel gone");

  // "stop" does its work and then fails on its OFFLINE event.
  routed_test::FakeMessenger::Reply stop;
  EXPECT_NO_THROW(stop = messenger.Call(kGatewayChannel, "stop"));
  EXPECT_FALSE(stop.success);
  EXPECT_EQ(stop.error_code, "ERROR");
  EXPECT_EQ(stop.error_message, "event channel gone");

  // Calls that send nothing are untouched, and so is the manager's state.
  const routed_test::FakeMessenger::Reply status = messenger.Call(kGatewayChannel, "status");
  ASSERT_TRUE(status.success);
  EXPECT_EQ(status.value, Offline());
  const routed_test::FakeMessenger::Reply peer = messenger.Call(
      kGatewayChannel, "addPeer",
      std::make_unique<EncodableValue>(EncodableMap{
          {EncodableValue("publicKey"), EncodableValue("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")},
          {EncodableValue("allowedIp"), EncodableValue("10.0.0.2/32")}}));
  EXPECT_TRUE(peer.success) << peer.error_code;

  // Once events go through again, "stop" answers success and its event
  // reaches the listener that stayed.
  messenger.failing = false;
  const routed_test::FakeMessenger::Reply again = messenger.Call(kGatewayChannel, "stop");
  EXPECT_TRUE(again.success) << again.error_code << " " << again.error_message;
  ASSERT_TRUE(messenger.WaitForEvents(kGatewayStatusChannel, 1, 5s));
  EXPECT_EQ(messenger.Events(kGatewayStatusChannel).back(), Offline());
}

}  // namespace
