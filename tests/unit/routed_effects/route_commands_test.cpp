/*
 * Pins the exact route.exe and netsh command lines the routed engines run, and the parsing that
 * decides which excluded-route entries may reach those lines. ParseExcludedRoute turns an entry
 * into a network and a dotted mask, with the mask built by PrefixLengthMask. ReadExcludedRoute
 * flags as invalid only entries that are no IPv4 network at all, not those with an unusable
 * length. TeardownRoutingCommands puts the builders together: the split-route deletes first, then
 * the server host route, then one delete for each exclusion that parses.
 */
#include "route_commands.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One table row: the raw entry and the route it must parse to, or nullopt when the entry has to be
// skipped.
struct ExcludedCase {
  const char* entry;
  std::optional<ExcludedRoute> route;
};

TEST(ParseExcludedRoute, AcceptsOnlyADottedNetworkWithAReadablePrefixLength) {
  const ExcludedCase cases[] = {
      {"10.0.0.0/8", ExcludedRoute{"10.0.0.0", "255.0.0.0"}},
      {"192.168.1.1", ExcludedRoute{"192.168.1.1", "255.255.255.255"}},
      {"172.16.0.0/12", ExcludedRoute{"172.16.0.0", "255.240.0.0"}},
      {"10.20.0.0/20", ExcludedRoute{"10.20.0.0", "255.255.240.0"}},
      {"1.2.3.4/32", ExcludedRoute{"1.2.3.4", "255.255.255.255"}},
      {"0.0.0.0/0", ExcludedRoute{"0.0.0.0", "0.0.0.0"}},
      {"1.2.3.4/1", ExcludedRoute{"1.2.3.4", "128.0.0.0"}},
      {"255.255.255.255", ExcludedRoute{"255.255.255.255", "255.255.255.255"}},
      // Host bits stay as given: the entry reaches route as the user wrote it.
      {"192.168.1.7/24", ExcludedRoute{"192.168.1.7", "255.255.255.0"}},
      // Switches of route.exe and everything else that is not an address.
      {"-f", std::nullopt},
      {"-p", std::nullopt},
      {"/f", std::nullopt},
      {"", std::nullopt},
      // A length that is no number from 0 to 32 skips the entry; a number
      // is read the way a C conversion reads it, its leading digits.
      {"1.2.3.4/33", std::nullopt},
      {"1.2.3.4/-1", std::nullopt},
      {"1.2.3.4/", std::nullopt},
      {"1.2.3.4/x", std::nullopt},
      {"1.2.3.4/99999999999999999999", std::nullopt},
      {"1.2.3.4/8x", ExcludedRoute{"1.2.3.4", "255.0.0.0"}},
      {"1.2.3.4/008", ExcludedRoute{"1.2.3.4", "255.0.0.0"}},
      {"1.2.3.4/+8", std::nullopt},  // "+" is no safe character
      {"1.2.3.4/8/8", ExcludedRoute{"1.2.3.4", "255.0.0.0"}},
      {"1.2.3.4/-0", ExcludedRoute{"1.2.3.4", "0.0.0.0"}},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1..2.3", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"1.2.3.4/8 x", std::nullopt},
      {"1.2.3.4 mask 0.0.0.0", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4&calc", std::nullopt},
      {"010.0.0.0/8", std::nullopt},  // route would read the octet as octal
      {"+1.2.3.4", std::nullopt},
      {"2001:db8::/32", std::nullopt},
      {"::1", std::nullopt},
      {"::ffff:1.2.3.4", std::nullopt},
      {"example.com", std::nullopt},
  };
  // The entry is printed in quotes so an empty or space-led entry stays visible in a failure
  // message.
  for (const ExcludedCase& c : cases) {
    EXPECT_EQ(ParseExcludedRoute(c.entry), c.route) << '"' << c.entry << '"';
  }
}

TEST(ReadExcludedRoute, NamesOnlyWhatIsNoSafeIpv4NetworkAsInvalid) {
  for (const char* entry : {"-f", "a.b.c.d", "2001:db8::/32", "1.2.3.4 mask 0.0.0.0", "1.2.3.4&calc", "1.2.3.4/+8",
                            "", "1.2.3.", "010.0.0.0/8"}) {
    EXPECT_TRUE(ReadExcludedRoute(entry).invalid) << '"' << entry << '"';
  }
  for (const char* entry : {"1.2.3.4/33", "1.2.3.4/-1", "1.2.3.4/", "1.2.3.4/x", "10.0.0.0/8",
                            "192.168.5.5"}) {
    EXPECT_FALSE(ReadExcludedRoute(entry).invalid) << '"' << entry << '"';
  }
}

// -1 and 33 lie outside 0 to 32 and give an empty string. Example: 20 sets the top 20 bits, so the
// third octet holds 4 ones, 11110000 = 240, giving 255.255.240.0.
TEST(PrefixLengthMask, WritesTheMaskAsFourOctetsMostSignificantFirst) {
  const std::pair<int, const char*> cases[] = {
      {0, "0.0.0.0"},         {1, "128.0.0.0"},         {8, "255.0.0.0"},
      {9, "255.128.0.0"},     {20, "255.255.240.0"},    {24, "255.255.255.0"},
      {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, ""},
      {-1, ""},
  };
  for (const auto& [length, mask] : cases) EXPECT_EQ(PrefixLengthMask(length), mask) << length;
}

// Leading zeros are refused in any octet, as are fewer or more than four octets, values above 255,
// trailing spaces and names.
TEST(IsDottedIpv4, TakesFourPlainDecimalOctets) {
  const std::pair<const char*, bool> cases[] = {
      {"0.0.0.0", true},      {"192.168.1.1", true},  {"255.255.255.255", true},
      {"203.0.113.7", true},  {"256.1.1.1", false},   {"1.2.3", false},
      {"1.2.3.4.", false},    {"01.2.3.4", false},    {"1.2.3.4 ", false},
      {"", false},            {"-f", false},          {"1.2.3.04", false},
      {"1234.1.1.1", false},  {"fe80::1", false},     {"On-link", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsDottedIpv4(text), valid) << text;
}

TEST(RouteCommands, BuildTheExactLinesOfTheHysteria2Adapter) {
  EXPECT_EQ(DefaultRouteQueryCommand(),
            "route print 0.0.0.0 | findstr /R \"^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0\" 2>nul");
  EXPECT_EQ(SetAdapterAddressCommand("KELVOR_HY2", "10.255.1.2", "255.255.255.0", "10.255.1.1"),
            "netsh interface ip set address name=\"KELVOR_HY2\" static 10.255.1.2 255.255.255.0 "
            "10.255.1.1");
  EXPECT_EQ(WeakHostSendOffCommand("KELVOR_HY2"),
            "netsh interface ipv4 set interface \"KELVOR_HY2\" weakhostsend=disabled >nul 2>&1");
  EXPECT_EQ(DeleteServerRouteBeforeAddCommand("203.0.113.7"), "route delete 203.0.113.7 >nul 2>&1");
  EXPECT_EQ(AddServerRouteCommand("203.0.113.7", "192.168.1.1"),
            "route add 203.0.113.7 mask 255.255.255.255 192.168.1.1 metric 1");
  EXPECT_EQ(DeleteServerRouteCommand("203.0.113.7"),
            "route delete 203.0.113.7 mask 255.255.255.255 >nul 2>&1");
  EXPECT_EQ(DeleteSplitRouteCommand(0, "10.255.1.1"),
            "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1");
  EXPECT_EQ(DeleteSplitRouteCommand(1, "10.255.1.1"),
            "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1");
  EXPECT_EQ(AddSplitRouteCommand(0, "10.255.1.1"), "route add 0.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1");
  EXPECT_EQ(AddSplitRouteCommand(1, "10.255.1.1"),
            "route add 128.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1");
  EXPECT_EQ(AddExcludedRouteCommand({"10.0.0.0", "255.0.0.0"}, "192.168.1.1"),
            "route add 10.0.0.0 mask 255.0.0.0 192.168.1.1 metric 1 >nul 2>&1");
  EXPECT_EQ(DeleteExcludedRouteCommand({"10.0.0.0", "255.0.0.0"}),
            "route delete 10.0.0.0 mask 255.0.0.0 >nul 2>&1");
}

// The same builders serve the second engine; only the adapter name and its gateway differ.
TEST(RouteCommands, NaiveProxyAdapterUsesItsOwnNameAndSubnet) {
  EXPECT_EQ(SetAdapterAddressCommand("KELVOR_NAIVE", "10.255.2.2", "255.255.255.0", "10.255.2.1"),
            "netsh interface ip set address name=\"KELVOR_NAIVE\" static 10.255.2.2 255.255.255.0 "
            "10.255.2.1");
  EXPECT_EQ(AddSplitRouteCommand(1, "10.255.2.1"),
            "route add 128.0.0.0 mask 128.0.0.0 10.255.2.1 metric 1");
}

TEST(TeardownRoutingCommands, RemovesSplitRoutesServerRouteAndUsableExclusionsInOrder) {
  const std::vector<std::string> excluded = {"10.0.0.0/8", "-f", "192.168.5.5", "1.2.3.4/33"};
  EXPECT_EQ(TeardownRoutingCommands("10.255.1.1", "203.0.113.7", excluded),
            (std::vector<std::string>{
                "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1",
                "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1",
                "route delete 203.0.113.7 mask 255.255.255.255 >nul 2>&1",
                "route delete 10.0.0.0 mask 255.0.0.0 >nul 2>&1",
                "route delete 192.168.5.5 mask 255.255.255.255 >nul 2>&1",
            }));
}

// An empty, switch-like or non-address server gives no server-route delete, so "-f" never reaches
// route as an argument.
TEST(TeardownRoutingCommands, WithoutAServerAddressRemovesOnlyTheSplitRoutes) {
  for (const char* server : {"", "-f", "host name"}) {
    EXPECT_EQ(TeardownRoutingCommands("10.255.1.1", server, {}),
              (std::vector<std::string>{
                  "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1",
                  "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1",
              }))
        << '"' << server << '"';
  }
}

}  // namespace
