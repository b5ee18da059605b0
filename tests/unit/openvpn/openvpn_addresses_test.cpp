// The server address from the prepared profile, through the real resolver.
#include "open_vpn_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenVpnAddresses, ADottedHostIsTakenAsItIsAndAnUnknownOneGivesNothing) {
  // No range check and no lookup for four dotted numbers.
  EXPECT_EQ(OpenVpnManager::ExtractServerIp("client\nremote 999.1.1.1 1194\n"), "999.1.1.1");
  EXPECT_EQ(OpenVpnManager::ExtractServerIp(";remote 1.2.3.4\nremote \"203.0.113.9\" 443\n"), "203.0.113.9");
  EXPECT_EQ(OpenVpnManager::ExtractServerIp("remote vpn.example.invalid 1194\n"), "");
  EXPECT_EQ(OpenVpnManager::ExtractServerIp("remote-random\n"), "");
  EXPECT_EQ(OpenVpnManager::ExtractServerIp("remote localhost\n"), "127.0.0.1");
}

}  // namespace
