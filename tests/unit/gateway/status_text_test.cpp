// Reading the daemon's status body: string and bool members, Base64 and
// hexadecimal, the peers it names and the network block, and the event map.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "gateway_keys.h"
#include "gateway_status_event.h"
#include "status_text.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The value starts only right after the exact text "privateKey": with no blank. It runs to the
// next quote even past a backslash (so a\"b yields a\), needs a closing quote, and comes from the
// first match.
TEST(StatusText, ExtractJsonStringNeedsTheExactQuotedForm) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"privateKey":"abc","publicKey":"def"})", "abc"},
      {R"({"privateKey": "abc"})", ""},
      {R"({"privateKey":"a\"b"})", "a\\"},
      {R"({"privateKey":"unclosed)", ""},
      {R"({"other":"x"})", ""},
      {R"({"privateKey":"first"},{"privateKey":"second"})", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractJsonString(c.text, "privateKey"), c.expected) << c.text;
}

// Only the literal true straight after the key's colon counts. A blank, a quoted "true", a cut-off
// word or a later nested true all read as false.
TEST(StatusText, ExtractJsonBoolIsTrueOnlyRightAfterTheColon) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {R"({"cgnat":true})", true},     {R"({"cgnat": true})", false}, {R"({"cgnat":false})", false},
      {R"({"cgnat":"true"})", false},  {R"({"cgnat":tru)", false},    {R"({})", false},
      {R"({"cgnat":false,"x":{"cgnat":true}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractJsonBool(c.text, "cgnat"), c.expected) << c.text;
}

// HexEncode writes two lower-case digits per byte.
TEST(StatusText, Base64AndHexOfAKey) {
  EXPECT_EQ(Base64Decode(kKeyA).size(), 32u);
  EXPECT_EQ(HexEncode(Base64Decode(kKeyA)), kHexA);
  EXPECT_EQ(HexEncode(Base64Decode(kKeyB)), kHexB);
  EXPECT_EQ(Base64Decode("TW\nFu"), "Man");      // outside bytes skipped
  EXPECT_EQ(Base64Decode("TWE=bg=="), "Ma");     // "=" ends it
  EXPECT_EQ(HexEncode(std::string("\x00\xff\x0a", 3)), "00ff0a");
}

// Matches a PeerStatus by both its key and its handshake epoch.
MATCHER_P2(Status, key, epoch, "") {
  return arg.publicKey == key && arg.lastHandshakeEpoch == epoch;
}

// Results follow the body's order, not the peer list's, and a peer counts only if its lower-case
// hex key equals one in the body. Numbers are kept as given, negative ones too, and a blank after
// the colon is allowed. Peer A, having no lastHandshakeSec of its own, gets the value found after
// it in B's object. With none at all, the epoch is 0.
TEST(StatusText, PeersMatchByLowerCaseHexInTheBodysOrder) {
  const std::vector<GatewayPeer> peers = {{kKeyA, "10.0.0.2/32"}, {kKeyB, "10.0.0.3/32"}};
  const std::string hexA = kHexA;
  const std::string hexB = kHexB;
  const std::string upperA = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  const struct {
    const char* name;
    std::string body;
    std::vector<PeerStatus> expected;
  } cases[] = {
      {"body order",
       "{\"peers\":[{\"publicKeyHex\":\"" + hexB + "\",\"lastHandshakeSec\":7},{\"publicKeyHex\":\"" +
           hexA + "\",\"lastHandshakeSec\":-3}]}",
       {{kKeyB, 7}, {kKeyA, -3}}},
      {"handshake from a later peer",
       "[{\"publicKeyHex\":\"" + hexA + "\"},{\"publicKeyHex\":\"" + hexB +
           "\",\"lastHandshakeSec\": 1700000000123}]",
       {{kKeyA, 1700000000123}, {kKeyB, 1700000000123}}},
      {"no handshake", "[{\"publicKeyHex\":\"" + hexA + "\"}]", {{kKeyA, 0}}},
      {"capitals match nothing", "[{\"publicKeyHex\":\"" + upperA + "\",\"lastHandshakeSec\":5}]", {}},
      {"unknown peer skipped",
       "[{\"publicKeyHex\":\"abcd\",\"lastHandshakeSec\":1},{\"publicKeyHex\":\"" + hexB +
           "\",\"lastHandshakeSec\":2}]",
       {{kKeyB, 2}}},
      {"unclosed hex", "[{\"publicKeyHex\":\"" + hexA, {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    const std::vector<PeerStatus> got = MatchPeerStatus(c.body, peers);
    // Sizes are checked first so that indexing got and expected stays in range.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_THAT(got[i], Status(c.expected[i].publicKey, c.expected[i].lastHandshakeEpoch))
          << c.name << " #" << i;
    }
  }
}

// The block is read only from a "network": key, so the words network down inside a note do not
// count.
TEST(StatusText, NetworkOnlyWhenQuoted) {
  EXPECT_FALSE(ReadNetworkStatus("{\"peers\":[],\"note\":\"network down\"}").has_value());
  // Its booleans follow the same rule as ExtractJsonBool.
  const auto network = ReadNetworkStatus(
      "{\"network\":{\"routerWanIp\":\"100.64.1.2\",\"cgnat\":true,\"upnpMapped\": true,"
      "\"checked\":true,\"note\":\"behind carrier NAT\"}}");
  ASSERT_TRUE(network.has_value());
  EXPECT_EQ(network->routerWanIp, "100.64.1.2");
  EXPECT_TRUE(network->cgnat);
  EXPECT_FALSE(network->upnpMapped);  // a blank after the colon
  EXPECT_TRUE(network->checked);
  EXPECT_EQ(network->note, "behind carrier NAT");
}

EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

TEST(StatusText, EventMapCarriesNetworkOnlyWhenThere) {
  // With no network, the map has exactly the state and peers keys.
  const EncodableValue offline = GatewayStatusEvent("OFFLINE", {}, std::nullopt);
  EXPECT_EQ(offline, EncodableValue(EncodableMap{{Text("state"), Text("OFFLINE")},
                                                 {Text("peers"), EncodableValue(EncodableList{})}}));
  // The fields in order are routerWanIp, cgnat, upnpMapped, checked and note, as the expected map
  // below shows.
  NetworkStatus network{"1.2.3.4", true, false, true, "n"};
  // The epoch 1 << 40 needs more than 32 bits, so this checks that the peer's time is carried as a
  // 64-bit value.
  const EncodableValue online =
      GatewayStatusEvent("ONLINE", {{kKeyA, int64_t{1} << 40}}, network);
  const EncodableMap expected{
      {Text("state"), Text("ONLINE")},
      {Text("peers"),
       EncodableValue(EncodableList{EncodableValue(EncodableMap{
           {Text("publicKey"), Text(kKeyA)},
           {Text("lastHandshakeEpoch"), EncodableValue(int64_t{1} << 40)}})})},
      {Text("network"),
       EncodableValue(EncodableMap{{Text("routerWanIp"), Text("1.2.3.4")},
                                   {Text("cgnat"), EncodableValue(true)},
                                   {Text("upnpMapped"), EncodableValue(false)},
                                   {Text("checked"), EncodableValue(true)},
                                   {Text("note"), Text("n")}})}};
  EXPECT_EQ(online, EncodableValue(expected));
}

}  // namespace
