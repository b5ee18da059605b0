// The best-route lookup behind a replaced IP Helper table: what the next hop
// becomes, and that a missing or failing function gives no gateway.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ip_helper_functions.h"
#include "physical_gateway.h"

namespace {

using vpn_plugin::IpHelperFunctions;
using vpn_plugin::PhysicalGateway;

// What the fake GetBestRoute2 answers, and the destination it was asked for.
NETIO_STATUS fake_status = NO_ERROR;
// The fake copies this family into the next hop's family field, so a test can make the answer
// claim IPv6 while the address bytes stay IPv4.
ADDRESS_FAMILY fake_family = AF_INET;
const char* fake_next_hop = "192.168.1.1";
std::string asked_for;

// Stands in for GetBestRoute2. It records the destination as dotted text, so a test can check what
// was asked for. It fills only the route's next hop and ignores every other argument.
NETIO_STATUS WINAPI FakeGetBestRoute2(NET_LUID*, NET_IFINDEX, const SOCKADDR_INET*,
                                      const SOCKADDR_INET* destination, ULONG,
                                      PMIB_IPFORWARD_ROW2 route, SOCKADDR_INET*) {
  char text[INET_ADDRSTRLEN] = {};
  // Only the IPv4 part of the destination is read, so any lookup that reaches the fake is recorded
  // as IPv4 text.
  inet_ntop(AF_INET, &destination->Ipv4.sin_addr, text, sizeof text);
  asked_for = text;
  route->NextHop.si_family = fake_family;
  inet_pton(AF_INET, fake_next_hop, &route->NextHop.Ipv4.sin_addr);
  return fake_status;
}

class PhysicalGatewayTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_status = NO_ERROR;
    fake_family = AF_INET;
    fake_next_hop = "192.168.1.1";
    asked_for.clear();
    table_.get_best_route2 = FakeGetBestRoute2;
    vpn_plugin::SetIpHelperFunctions(&table_);
  }
  // Installs null in place of table_, which is destroyed with the fixture.
  void TearDown() override { vpn_plugin::SetIpHelperFunctions(nullptr); }

  IpHelperFunctions table_;
};

TEST_F(PhysicalGatewayTest, TheNextHopAsDottedText) {
  EXPECT_EQ(PhysicalGateway("203.0.113.5"), std::optional<std::string>("192.168.1.1"));
  EXPECT_EQ(asked_for, "203.0.113.5");
  // An all-zero next hop still comes back as text. It is not treated as no gateway.
  fake_next_hop = "0.0.0.0";
  EXPECT_EQ(PhysicalGateway("203.0.113.5"), std::optional<std::string>("0.0.0.0"));
}

TEST_F(PhysicalGatewayTest, NoGatewayWhenTheLookupCannotAnswer) {
  fake_status = ERROR_NOT_SUPPORTED;
  EXPECT_EQ(PhysicalGateway("203.0.113.5"), std::nullopt);
  fake_status = NO_ERROR;
  // A successful status whose next hop is marked IPv6 also gives no gateway.
  fake_family = AF_INET6;
  EXPECT_EQ(PhysicalGateway("203.0.113.5"), std::nullopt);
  // With no function in the table, no lookup can be made at all.
  table_.get_best_route2 = nullptr;
  EXPECT_EQ(PhysicalGateway("203.0.113.5"), std::nullopt);
}

TEST_F(PhysicalGatewayTest, OnlyIpv4AddressesAreLookedUp) {
  for (const char* address : {"", "vpn.example.com", "::1", "1.2.3"}) {
    EXPECT_EQ(PhysicalGateway(address), std::nullopt) << address;
  }
  // Each address was refused before the fake was called; otherwise the fake would have recorded it
  // here.
  EXPECT_EQ(asked_for, "");
}

}  // namespace
