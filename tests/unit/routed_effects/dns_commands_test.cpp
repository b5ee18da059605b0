/*
 * Checks the cmd.exe command lines that point a TUN adapter's DNS at a given server and later hand
 * it back to DHCP. Setting the server also sets IPv6 to "::" and flushes the cache. Adapter names
 * or server values outside the accepted form yield no commands at all.
 */
#include "dns_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Commands = std::vector<std::string>;

TEST(SetTunDnsCommands, SetsTheServerClearsIpv6AndFlushes) {
  EXPECT_EQ(SetTunDnsCommands("KELVOR_HY2", "1.1.1.1"),
            (Commands{"netsh interface ip set dns \"KELVOR_HY2\" static 1.1.1.1",
                      "netsh interface ipv6 set dns \"KELVOR_HY2\" static :: >nul 2>&1",
                      "ipconfig /flushdns"}));
  EXPECT_EQ(SetTunDnsCommands("KELVOR_NAIVE", "9.9.9.9"),
            (Commands{"netsh interface ip set dns \"KELVOR_NAIVE\" static 9.9.9.9",
                      "netsh interface ipv6 set dns \"KELVOR_NAIVE\" static :: >nul 2>&1",
                      "ipconfig /flushdns"}));
}

// An empty value, shell operators, quotes, comma lists, environment references, or an adapter name
// that is empty or has a space all give an empty list.
TEST(SetTunDnsCommands, AnUnsafeValueChangesNothingAtAll) {
  for (const char* dns : {"", "1.1.1.1 & calc", "1.1.1.1\"", "8.8.8.8,8.8.4.4", "%DNS%"}) {
    EXPECT_EQ(SetTunDnsCommands("KELVOR_HY2", dns), Commands{}) << dns;
  }
  EXPECT_EQ(SetTunDnsCommands("", "1.1.1.1"), Commands{});
  EXPECT_EQ(SetTunDnsCommands("KELVOR HY2", "1.1.1.1"), Commands{});
}

TEST(RestoreTunDnsCommands, GivesBothFamiliesBackToDhcpAndAlwaysFlushes) {
  EXPECT_EQ(RestoreTunDnsCommands("KELVOR_HY2"),
            (Commands{"netsh interface ipv4 set dns \"KELVOR_HY2\" dhcp >nul 2>&1",
                      "netsh interface ipv6 set dns \"KELVOR_HY2\" dhcp >nul 2>&1",
                      "ipconfig /flushdns"}));
  // An empty or quoted adapter name skips both netsh lines, but the DNS cache is still flushed.
  EXPECT_EQ(RestoreTunDnsCommands(""), Commands{"ipconfig /flushdns"});
  EXPECT_EQ(RestoreTunDnsCommands("a\"b"), Commands{"ipconfig /flushdns"});
}

}  // namespace
