// The plug-in object on an in-memory messenger, from its building to its
// destruction: once it is gone no handler of its channels is left for a
// message to reach (it would call into the destroyed manager), and no
// state event leaves, even to a listener that is still there.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include "fake_messenger.h"
#include "vpn_plugin.h"

namespace {

using flutter::EncodableValue;
using plugin_test::B;
using plugin_test::Bytes;
using plugin_test::FakeMessenger;

const std::string kStream = "vpn_plugin_event_channel";
const std::string kApi = "dev.flutter.pigeon.vpn_plugin.IVpnManager.";
const std::vector<std::string> kChannels = {kStream, kApi + "start", kApi + "stop",
                                            kApi + "updateConfiguration", kApi + "getCurrentState"};

Bytes Listen() {
  flutter::MethodCall<EncodableValue> call("listen", std::make_unique<EncodableValue>());
  return *flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
}

Bytes NullMessage() { return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue()); }

TEST(VpnPluginLifetime, AfterDestructionNoMessageReachesItAndNoEventLeaves) {
  FakeMessenger messenger;
  std::unique_ptr<vpn_plugin::VpnPlugin> plugin = vpn_plugin::VpnPlugin::Create(&messenger);

  // Built: the manager answers, and a listener gets the current state.
  EXPECT_EQ(messenger.Deliver(kApi + "getCurrentState", NullMessage()), B({12, 1, 129, 3, 0, 0, 0, 0}));
  ASSERT_TRUE(messenger.Deliver(kStream, Listen()).has_value());
  EXPECT_EQ(messenger.TakeSent(kStream).size(), 1u);

  plugin.reset();
  for (const std::string& channel : kChannels) {
    // Checked before any delivery: a handler left behind would run on a
    // destroyed manager.
    ASSERT_FALSE(messenger.HasHandler(channel)) << channel << " still has a handler";
    EXPECT_EQ(messenger.Deliver(channel, channel == kStream ? Listen() : NullMessage()), std::nullopt)
        << channel;
  }
  EXPECT_TRUE(messenger.TakeSent(kStream).empty());

  // Each channel set once at building, in registration order, and cleared
  // once at destruction.
  std::vector<std::string> expected;
  for (const std::string& channel : kChannels) expected.push_back("set " + channel);
  const std::vector<std::string> registrations = messenger.Registrations();
  ASSERT_GE(registrations.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(registrations.begin(), registrations.begin() + expected.size()),
            expected);
  std::vector<std::string> cleared(registrations.begin() + expected.size(), registrations.end());
  std::sort(cleared.begin(), cleared.end());
  std::vector<std::string> expected_cleared;
  for (const std::string& channel : kChannels) expected_cleared.push_back("clear " + channel);
  std::sort(expected_cleared.begin(), expected_cleared.end());
  EXPECT_EQ(cleared, expected_cleared);
}

}  // namespace
