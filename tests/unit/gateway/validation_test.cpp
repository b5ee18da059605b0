// What passes as a peer's range, a key and a port, and the peer list's
// add and remove.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "gateway_keys.h"
#include "gateway_peer.h"
#include "gateway_validation.h"

namespace {

TEST(GatewayValidation, CidrPatternHasNoRangeCheck) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.2/32", true},       {"300.1.1.1/40", true},    {"1.2.3.4/0", true},
      {"10.0.0.2", false},         {"10.0.0.2/123", false},   {"10.0.0/24", false},
      {"10.0.0.0.1/24", false},    {"1000.0.0.1/24", false},  {" 10.0.0.2/32", false},
      {"10.0.0.2/32\n", false},    {"a.b.c.d/24", false},     {"", false},
      {"10.0.0.2/32,10.0.0.3/32", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCidr(c.text), c.valid) << c.text;
}

// A valid key is 43 characters from the standard Base64 alphabet plus one "=". Two "=", no
// padding, one more character or a trailing newline all fail.
TEST(GatewayValidation, KeyIsBase64OfThirtyTwoBytes) {
  const std::string forty_three(43, 'A');
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {kKeyA, true},
      {kKeyB, true},
      {forty_three + "=", true},
      {std::string(42, 'A') + "==", false},
      {"ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1-f4CBgoM=", false},  // URL-safe minus
      {"ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1_f4CBgoM=", false},  // URL-safe underscore
      {forty_three, false},
      {forty_three + "A", false},
      {forty_three + "==", false},
      {std::string(kKeyA) + "\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidKey(c.text), c.valid) << c.text;
}

// 4294967296 + 51821 would become 51821 if cut to 32 bits, so it shows that the whole 64-bit value
// is checked.
TEST(GatewayValidation, PortsOutsideOneTo65535AreRefused) {
  const struct {
    int64_t port;
    bool valid;
  } cases[] = {{1, true},      {51821, true}, {65535, true},      {0, false},
               {-1, false},    {65536, false}, {4294967296 + 51821, false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidPort(c.port), c.valid) << c.port;
}

MATCHER_P2(Peer, key, range, "") { return arg.publicKey == key && arg.allowedIp == range; }

TEST(GatewayPeers, AddKeepsEachKeyOnceAtItsFirstPlace) {
  std::vector<GatewayPeer> peers;
  AddOrUpdatePeer(peers, kKeyA, "10.0.0.2/32");
  AddOrUpdatePeer(peers, kKeyB, "10.0.0.3/32");
  AddOrUpdatePeer(peers, kKeyA, "10.0.0.9/32");
  EXPECT_THAT(peers, ::testing::ElementsAre(Peer(kKeyA, "10.0.0.9/32"), Peer(kKeyB, "10.0.0.3/32")));
}

TEST(GatewayPeers, RemoveTakesEveryCopyAndKeepsTheOrder) {
  // A start copies its list as given, so a key can be there twice.
  std::vector<GatewayPeer> peers = {
      {kKeyA, "10.0.0.2/32"}, {kKeyB, "10.0.0.3/32"}, {kKeyA, "10.0.0.4/32"}, {"C", "10.0.0.5/32"}};
  // Every entry with key A goes, and B and C keep their order. Removing an absent key changes
  // nothing.
  RemovePeer(peers, kKeyA);
  EXPECT_THAT(peers, ::testing::ElementsAre(Peer(kKeyB, "10.0.0.3/32"), Peer("C", "10.0.0.5/32")));
  RemovePeer(peers, "not there");
  EXPECT_EQ(peers.size(), 2u);
}

}  // namespace
