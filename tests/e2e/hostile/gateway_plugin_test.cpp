// Hostile input on the home gateway's channel and on the plug-in's pigeon
// channels. The gateway's daemon is taken out of the install folder, so a
// start whose arguments pass fails at once; so is the plug-in's engine, so
// its start fails at the launch after the commands on the way. One KELVOR
// per group.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostile_group.h"
#include "hostile_launch.h"
#include "kelvor/basic_message.h"

namespace kelvor::e2e::hostile {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using Kind = driver::MethodReply::Kind;

EncodableValue Text(const std::string& text) { return EncodableValue(text); }
EncodableValue List(EncodableList items) { return EncodableValue(std::move(items)); }

const std::string kGateway = "home_gateway_channel";
// A key of the right shape that is a secret of these cases.
const std::string kSecretKey = std::string(kSecretMark) + std::string(35, 'A') + "=";

void ExpectError(const driver::MethodReply& reply) {
  EXPECT_EQ(reply.kind, Kind::kError) << "not refused";
}

TEST(HostileGateway, EveryHostileCallIsAnswered) {
  KelvorRun run("hostile-gateway");
  ASSERT_TRUE(LaunchForGroup(run, kGateway, {L"kelgw-gateway.exe"}));
  driver::Driver& driver = run.driver();
  HostileGroup group(run, "gateway", [&] {
    const driver::MethodReply reply = driver.Invoke(kGateway, "status", EncodableValue(), std::chrono::seconds(15));
    return reply.ok() && std::holds_alternative<flutter::EncodableMap>(reply.value);
  });
  group.CheckDiskAfterEachCase();
  for (const NamedBytes& garbage : CodecGarbage("start")) group.Raw(garbage.name, kGateway, garbage.bytes);
  for (const NamedText& text : HostileTexts()) {
    group.Call("start key and address " + text.name, kGateway, "start",
               MapOf({{"privateKey", Text(text.text)}, {"address", Text(text.text)}}), ExpectError);
    // Arguments that pass, with hostile peers: the missing daemon ends it.
    group.Call("start peers " + text.name, kGateway, "start",
               MapOf({{"privateKey", Text(kSecretKey)},
                      {"address", Text("10.77.0.1/24")},
                      {"peers", List({MapOf({{"publicKey", Text(text.text)}, {"allowedIp", Text(text.text)}}),
                                      MapOf({{"publicKey", Text(kSecretKey)}, {"allowedIp", Text(text.text)}})})}}),
               ExpectError);
    group.Call("addPeer " + text.name, kGateway, "addPeer",
               MapOf({{"publicKey", Text(text.text)}, {"allowedIp", Text("10.77.0.2/32")}}), ExpectError);
    group.Call("addPeer range " + text.name, kGateway, "addPeer",
               MapOf({{"publicKey", Text(kSecretKey)}, {"allowedIp", Text(text.text)}}), ExpectError);
    group.Call("setExit " + text.name, kGateway, "setExit",
               MapOf({{"binary", Text(text.text)}, {"ext", Text(text.text)},
                      {"config", Text(std::string("password=") + kSecretMark + text.text)}}),
               ExpectError);
  }
  for (const NamedValue& wrong : WrongTypes()) {
    const auto answered = [](const driver::MethodReply& reply) {
      EXPECT_NE(reply.kind, Kind::kNotImplemented);
    };
    group.Call("start with " + wrong.name, kGateway, "start", wrong.value, For(wrong, ExpectError));
    group.Call("listen port as " + wrong.name, kGateway, "start",
               MapOf({{"privateKey", Text(kSecretKey)}, {"address", Text("10.77.0.1/24")},
                      {"listenPort", wrong.value}, {"peers", wrong.value}}),
               For(wrong, ExpectError));
    for (const char* method : {"addPeer", "removePeer", "setExit"}) {
      group.Call(std::string(method) + " with " + wrong.name, kGateway, method, wrong.value,
                 For(wrong, ExpectError));
    }
    for (const char* method : {"isSupported", "status", "localEndpoints", "clearExit", "generateKeys"}) {
      group.Call(std::string(method) + " with " + wrong.name, kGateway, method, wrong.value, For(wrong, answered));
    }
  }
  for (const int64_t port : {int64_t{0}, int64_t{-1}, int64_t{65536}, int64_t{1} << 40}) {
    group.Call("listen port " + std::to_string(port), kGateway, "start",
               MapOf({{"privateKey", Text(kSecretKey)}, {"address", Text("10.77.0.1/24")},
                      {"listenPort", EncodableValue(port)}}),
               [](const driver::MethodReply& reply) {
                 ASSERT_EQ(reply.kind, Kind::kError);
                 EXPECT_EQ(reply.error_message, "Bad listenPort");
               });
  }
  group.Call("stop", kGateway, "stop", Text("& echo KVINJ"), [](const driver::MethodReply& reply) {
    EXPECT_TRUE(reply.ok());
  });
  group.Finish();
  run.Kill();
}

const std::string kApi = "dev.flutter.pigeon.vpn_plugin.IVpnManager.";

TEST(HostilePlugin, EveryHostileMessageIsAnswered) {
  KelvorRun run("hostile-plugin");
  ASSERT_TRUE(LaunchForGroup(run, kApi + "getCurrentState", {L"trusttunnel_client.exe"}));
  driver::Driver& driver = run.driver();
  HostileGroup group(run, "plug-in", [&] {
    const driver::MessageAnswer answer =
        driver::SendBasicMessage(driver, kApi + "getCurrentState", EncodableValue(), std::chrono::seconds(15));
    return answer.kind == driver::MessageAnswer::Kind::kValue &&
           driver::FormatWireText(answer.value) == "[#129(0)]";
  });
  group.CheckDiskAfterEachCase();
  // An error reply is a list of three; a success one of one.
  const auto reply_list = [](const driver::MessageAnswer& answer) {
    ASSERT_EQ(answer.kind, driver::MessageAnswer::Kind::kValue);
    const auto* list = std::get_if<EncodableList>(&answer.value);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->size() == 1 || list->size() == 3) << driver::FormatWireText(answer.value);
  };
  const auto empty_reply = [](const driver::MessageAnswer& answer) {
    EXPECT_EQ(answer.kind, driver::MessageAnswer::Kind::kEmpty);
  };
  // No garbage decodes but the empty message, which the message codec reads
  // as null: a null is no list of arguments, so it is answered like one.
  for (const char* method : {"start", "updateConfiguration", "getCurrentState"}) {
    for (const NamedBytes& garbage : CodecGarbage(method)) {
      group.RawMessage(garbage.name, kApi + method, garbage.bytes,
                       garbage.bytes.empty() ? reply_list : empty_reply);
    }
  }
  // Custom values that break their own rules, at any depth: none decodes
  // but the error response of three nulls, which is a well-formed one and
  // no server name.
  struct CustomCase {
    std::string name;
    std::vector<uint8_t> bytes;
    bool decodes = false;
  };
  const std::vector<CustomCase> customs = {
      {"unknown custom type", {12, 1, 135, 3, 1, 0, 0, 0}},
      {"custom type 255", {12, 1, 255, 0}},
      {"state without a value", {12, 1, 129}},
      {"state as a list", {12, 1, 129, 12, 0}},
      {"state past 32 bits", {12, 1, 129, 4, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"response of three", {12, 1, 133, 12, 3, 0, 0, 0}, true},
      {"response nested in itself", {12, 1, 133, 12, 2, 133, 12, 2, 0, 0, 0}},
      {"field error of strings", {12, 1, 134, 12, 2, 7, 1, 'a', 7, 1, 'b'}},
      {"field error cut short", {12, 1, 134, 12, 2, 131, 3, 1}},
  };
  for (const CustomCase& custom : customs) {
    group.RawMessage(custom.name, kApi + "start", custom.bytes,
                     [&custom, &reply_list, &empty_reply](const driver::MessageAnswer& answer) {
                       if (!custom.decodes) return empty_reply(answer);
                       reply_list(answer);
                       const auto* list = std::get_if<EncodableList>(&answer.value);
                       if (list) {
                         EXPECT_EQ(list->size(), 3u) << "not refused";
                       }
                     });
  }

  for (const NamedText& text : HostileTexts()) {
    group.Message("start " + text.name, kApi + "start",
                  List({Text(text.text), Text(std::string("password = \"") + kSecretMark + "\"\n" + text.text)}),
                  reply_list);
    group.Message("update " + text.name, kApi + "updateConfiguration",
                  List({Text(text.text), Text(std::string(kSecretMark) + text.text)}), reply_list);
  }
  for (const NamedValue& wrong : WrongTypes()) {
    const auto check = wrong.decodes ? std::function<void(const driver::MessageAnswer&)>(reply_list)
                                     : std::function<void(const driver::MessageAnswer&)>(empty_reply);
    group.Message("start as " + wrong.name, kApi + "start", wrong.value, check);
    group.Message("start items as " + wrong.name, kApi + "start", List({wrong.value, wrong.value}), check);
    group.Message("update as " + wrong.name, kApi + "updateConfiguration", wrong.value, check);
    group.Message("state with " + wrong.name, kApi + "getCurrentState", wrong.value, check);
  }
  // "stop" runs its route and DNS commands each time: one hostile shape.
  group.Message("stop with a string", kApi + "stop", Text("& echo KVINJ"), reply_list);
  group.Finish();
  run.Kill();
}

}  // namespace
}  // namespace kelvor::e2e::hostile
