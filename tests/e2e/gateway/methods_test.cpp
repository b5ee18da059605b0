// The gateway's channel while it is stopped, in one KELVOR run: the reply
// table, case variants, the peer and start argument checks, "status",
// "localEndpoints" over real adapters of the test's lane, keys from the
// daemon, the exit's refusal, "stop", and the status stream's greeting.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>
#include <optional>

#include "gateway_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::HasSubstr;
using Kind = driver::MethodReply::Kind;

EncodableValue StoppedStatus() {
  return Map({{"state", Text("OFFLINE")}, {"peers", EncodableValue(EncodableList{})}});
}

// "localEndpoints" as the list of strings it answers.
std::vector<std::string> Endpoints(const driver::MethodReply& reply) {
  std::vector<std::string> out;
  const auto* list = std::get_if<EncodableList>(&reply.value);
  if (list == nullptr) return {"not a list"};
  for (const EncodableValue& entry : *list) {
    const auto* text = std::get_if<std::string>(&entry);
    out.push_back(text ? *text : "not a string");
  }
  return out;
}

TEST_F(GatewayTest, MethodsWhileStopped) {
  // Real adapters of the lane: two routable ones, a link-local one and one
  // in the tunnels' own range.
  const bool adapters = !lanes::LaneAdapterFolder().empty();
  std::unique_ptr<lanes::LaneAdapter> lan1, lan2, link_local, tunnel;
  if (adapters) {
    lan1 = LaneAdapter("kgw-lan1", "192.168.77.5/24");
    lan2 = LaneAdapter("kgw-lan2", "172.31.9.8/24");
    link_local = LaneAdapter("kgw-ll", "169.254.3.4/16");
    tunnel = LaneAdapter("kgw-tun", "10.77.0.3/24");
    ASSERT_TRUE(lan1 && lan2 && link_local && tunnel);
  }
  PrepareAndLaunch("gateway-methods");

  // A new listener learns the state at once.
  Listen();
  ASSERT_TRUE(WaitForEvents(1, 10s));
  EXPECT_EQ(Events()[0], std::get<EncodableMap>(StoppedStatus()));

  const driver::MethodReply supported = Call("isSupported");
  ASSERT_TRUE(supported.ok());
  EXPECT_EQ(supported.value, EncodableValue(true));
  for (const char* method : {"IsSupported", "START", "Status", "addpeer", "restart", ""}) {
    EXPECT_EQ(Call(method).kind, Kind::kNotImplemented) << method;
  }
  EXPECT_EQ(Call("status").value, StoppedStatus());

  const driver::MethodReply endpoints = Call("localEndpoints");
  ASSERT_TRUE(endpoints.ok());
  if (adapters) {
    // Up adapters only, loopback, link-local and the tunnels' range left out.
    EXPECT_THAT(Endpoints(endpoints),
                ::testing::UnorderedElementsAre("192.168.77.5:51821", "172.31.9.8:51821"));
  } else {
    for (const std::string& text : Endpoints(endpoints)) {
      EXPECT_TRUE(text.ends_with(":51821")) << text;
      EXPECT_FALSE(text.starts_with("127.") || text.starts_with("169.254") || text.starts_with("10.77."))
          << text;
    }
  }

  // Peers: each argument error, then the accepted forms.
  const struct {
    const char* method;
    EncodableValue arguments;
    const char* message;
  } refused[] = {
      {"addPeer", EncodableValue(), "Bad publicKey"},
      {"addPeer", EncodableValue(EncodableList{Text(kKeyA)}), "Bad publicKey"},
      {"addPeer", Map({{"publicKey", EncodableValue(7)}, {"allowedIp", Text("10.0.0.2/32")}}),
       "Bad publicKey"},
      {"addPeer", PeerArg(std::string(42, 'A') + "==", "10.0.0.2/32"), "Bad publicKey"},
      {"addPeer", PeerArg("ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1-f4CBgoM=", "10.0.0.2/32"),
       "Bad publicKey"},
      {"addPeer", Map({{"publicKey", Text(kKeyA)}}), "Bad allowedIp"},
      {"addPeer", Map({{"publicKey", Text(kKeyA)}, {"allowedIp", EncodableValue(32)}}),
       "Bad allowedIp"},
      {"addPeer", PeerArg(kKeyA, "10.0.0.2"), "Bad allowedIp"},
      {"addPeer", PeerArg(kKeyA, "10.0.0.2/100"), "Bad allowedIp"},
      {"removePeer", EncodableValue(), "Bad publicKey"},
      {"removePeer", Map({{"publicKey", Text("short")}}), "Bad publicKey"},
  };
  for (const auto& c : refused) {
    const driver::MethodReply reply = Call(c.method, c.arguments);
    EXPECT_EQ(reply.kind, Kind::kError) << c.method << " " << c.message;
    EXPECT_EQ(reply.error_code, "INVALID_ARGS") << c.method << " " << c.message;
    EXPECT_EQ(reply.error_message, c.message) << c.method;
  }
  EXPECT_TRUE(Call("addPeer", PeerArg(kKeyA, "300.1.1.1/40")).ok());
  EXPECT_TRUE(Call("addPeer", PeerArg(kKeyA, "10.0.0.2/32")).ok());
  EXPECT_TRUE(Call("removePeer", Map({{"publicKey", Text(kKeyB)}})).ok());

  // Start's argument checks; nothing is launched by any of them.
  const struct {
    EncodableValue arguments;
    const char* message;
  } bad_starts[] = {
      {EncodableValue(), "Bad privateKey/address"},
      {EncodableValue(Text("x")), "Bad privateKey/address"},
      {Map({{"privateKey", Text(kGatewayKey)}}), "Bad privateKey/address"},
      {Map({{"privateKey", Text("bad")}, {"address", Text("10.0.0.1/24")}}), "Bad privateKey/address"},
      {Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1")}}), "Bad privateKey/address"},
      {Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
            {"listenPort", EncodableValue(0)}}),
       "Bad listenPort"},
      {Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
            {"listenPort", EncodableValue(65536)}}),
       "Bad listenPort"},
      {Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
            {"listenPort", EncodableValue(int64_t{4294967296} + 51821)}}),
       "Bad listenPort"},
  };
  for (const auto& c : bad_starts) {
    const driver::MethodReply reply = Call("start", c.arguments);
    EXPECT_EQ(reply.error_code, "INVALID_ARGS") << c.message;
    EXPECT_EQ(reply.error_message, c.message);
  }

  // Keys from the daemon, exactly as it prints them.
  const driver::MethodReply keys = Call("generateKeys");
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys.value,
            Map({{"privateKey", Text("YFakePrivateKeyYFakePrivateKeyYFakePrivate0=")},
                 {"publicKey", Text("ZFakePublicKeyZFakePublicKeyZFakePublicKey0=")}}));
  fakes::WriteScenario(records(), "kelgw-gateway when --genkey gw-genkey " +
                                      fakes::ScenarioQuote("{\"privateKey\": \"a\", \"publicKey\": \"b\"}"));
  EXPECT_EQ(Call("generateKeys").value, Map({{"privateKey", Text("")}, {"publicKey", Text("")}}));
  fakes::WriteScenario(records(), "");

  EXPECT_EQ(Call("setExit", Map({{"binary", Text("xray")}, {"socksPort", EncodableValue(1080)}}))
                .error_code,
            "NOT_RUNNING");
  EXPECT_TRUE(Call("clearExit").ok());

  // Stop while stopped: nothing to end, the rule deleted, OFFLINE again.
  ASSERT_TRUE(Call("stop").ok());
  ASSERT_TRUE(WaitForEvents(2, 10s));
  EXPECT_EQ(Events()[1], std::get<EncodableMap>(StoppedStatus()));
  EXPECT_THAT(GatewayNetshLines(),
              ::testing::ElementsAre("netsh advfirewall firewall delete rule name=\"KELVOR Home Gateway\""));
  EXPECT_TRUE(fakes::RecordsOf(Records(), "kelgw-gateway").size() == 2u)
      << "only the two key commands ran the daemon";

  // Without the daemon: no keys, and no start.
  run().folder().Remove("kelgw-gateway.exe");
  EXPECT_EQ(Call("generateKeys").value, EncodableValue(EncodableMap{}));
  const driver::MethodReply missing =
      Call("start", Map({{"privateKey", Text(kGatewayKey)}, {"address", Text("10.0.0.1/24")},
                         {"listenPort", EncodableValue(40000)}}));
  EXPECT_EQ(missing.error_code, "DAEMON_MISSING");
  EXPECT_EQ(missing.error_message, "kelgw-gateway.exe not found");
  EXPECT_EQ(Call("status").value, StoppedStatus());

  if (adapters) {
    // The failed start kept its port, and the list follows it while stopped.
    EXPECT_THAT(Endpoints(Call("localEndpoints")),
                ::testing::UnorderedElementsAre("192.168.77.5:40000", "172.31.9.8:40000"));
    // With only a link-local and a tunnel address left, nothing is offered.
    lan1.reset();
    lan2.reset();
    EXPECT_THAT(Endpoints(Call("localEndpoints")), ::testing::IsEmpty());
  }

  ASSERT_TRUE(WaitForStdout("kelgw-gateway.exe not found for key generation", 10s));
  const std::string out = run().Stdout();
  EXPECT_THAT(out, HasSubstr("[HomeGateway] country exit cleared"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] home gateway stopped"));
}

}  // namespace
}  // namespace kelvor::e2e
