// The exact route lines of the endpoint bypass routes, and that nothing but
// plain IPv4 addresses enters them.
#include <string>

#include <gtest/gtest.h>

#include "bypass_route_commands.h"

namespace {

using vpn_plugin::BypassRouteAddCommand;
using vpn_plugin::BypassRouteDeleteCommand;

TEST(BypassRouteCommandsTest, ExactLines) {
  EXPECT_EQ(BypassRouteAddCommand("203.0.113.5", "192.168.1.1"),
            "route add 203.0.113.5 mask 255.255.255.255 192.168.1.1 metric 1 >nul 2>&1");
  EXPECT_EQ(BypassRouteDeleteCommand("203.0.113.5"),
            "route delete 203.0.113.5 mask 255.255.255.255 >nul 2>&1");
}

TEST(BypassRouteCommandsTest, AnythingButPlainIpv4GivesNoCommand) {
  for (const std::string bad : {"", "1.2.3", "010.0.0.1", "1.2.3.4 & calc", "::1", "1.2.3.4\n"}) {
    EXPECT_EQ(BypassRouteAddCommand(bad, "192.168.1.1"), "") << bad;
    EXPECT_EQ(BypassRouteAddCommand("203.0.113.5", bad), "") << bad;
    EXPECT_EQ(BypassRouteDeleteCommand(bad), "") << bad;
  }
}

}  // namespace
