// Routes and adapter DNS run against the fake route, findstr, netsh and
// ipconfig; the records show every command in the order it ran.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns.h"
#include "dns_commands.h"
#include "effects_fixture.h"
#include "hysteria2_manager.h"
#include "naive_proxy_manager.h"
#include "route_commands.h"
#include "routes.h"

namespace effects_test {
namespace {

using Lines = std::vector<std::string>;

// The default-route query is a pipe: route, then findstr.
Lines DefaultRouteQueryAsSeen() {
  const std::string query = DefaultRouteQueryCommand();
  const std::size_t pipe = query.find(" | ");
  return {query.substr(0, pipe), AsToolSees(query.substr(pipe + 3))};
}

// The commands of one SetupRouting before its bypass and exclusions.
Lines AddressCommands(const RoutedTunnel& t) {
  Lines lines = DefaultRouteQueryAsSeen();
  lines.push_back(SetAdapterAddressCommand(t.adapter_name, t.tun_ip, t.tun_mask, t.tun_gateway));
  lines.push_back(AsToolSees(WeakHostSendOffCommand(t.adapter_name)));
  return lines;
}

Lines SplitRouteCommands(const std::string& tun_gateway) {
  return {AsToolSees(DeleteSplitRouteCommand(0, tun_gateway)), AsToolSees(DeleteSplitRouteCommand(1, tun_gateway)),
          AddSplitRouteCommand(0, tun_gateway), AddSplitRouteCommand(1, tun_gateway)};
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(EffectsTest, SetupRoutingRunsAddressBypassSplitAndExcludedRoutesInOrder) {
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  t->excluded_routes = {"10.0.0.0/8", "-f", "192.168.5.5", "1.2.3.4/33", "a.b.c.d", "2001:db8::/32"};
  ::testing::internal::CaptureStderr();
  SetupRouting(*t);
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(ToolCommandLines(),
            Concat({AddressCommands(*t),
                    {"route delete 203.0.113.7",
                     "route add 203.0.113.7 mask 255.255.255.255 192.168.1.1 metric 1"},
                    SplitRouteCommands("10.255.1.1"),
                    {"route add 10.0.0.0 mask 255.0.0.0 192.168.1.1 metric 1",
                     "route add 192.168.5.5 mask 255.255.255.255 192.168.1.1 metric 1"}}));
  // "-f" would have flushed the route table; every entry that is no IPv4
  // network is named, one with an unusable length goes without a word.
  for (const char* entry : {"-f", "a.b.c.d", "2001:db8::/32"}) {
    EXPECT_NE(errors.find(std::string("KELVOR Hysteria2: Skipping invalid route: ") + entry + "\n"),
              std::string::npos)
        << entry;
  }
  EXPECT_EQ(errors.find("1.2.3.4/33"), std::string::npos);
  EXPECT_EQ(errors.find("10.0.0.0/8"), std::string::npos);
}

// An excluded route comes from the user interface as it was typed or
// imported; with line breaks in it, it must not add a line of its own.
TEST_F(EffectsTest, ExcludedRouteWithLineBreaksCannotForgeALogLine) {
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  t->excluded_routes = {"x\r\nKELVOR Hysteria2: connected!", "y\nz"};
  ::testing::internal::CaptureStderr();
  SetupRouting(*t);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("KELVOR Hysteria2: Skipping invalid route: x\\r\\nKELVOR Hysteria2: connected!\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("KELVOR Hysteria2: Skipping invalid route: y\\nz\n"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

// A stop must not wait for a long list of excluded routes: once the worker
// is cancelled nothing more is added, and the teardown removes only the
// entries that were handled.
TEST_F(EffectsTest, CancelledRoutingStopsAddingAndKeepsOnlyWhatItHandled) {
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  for (int i = 0; i < 50; ++i) t->excluded_routes.push_back("10.0." + std::to_string(i) + ".0/24");
  int asked = 0;
  // The address, the weak-host switch, the bypass, the split routes, then
  // two excluded routes; the third excluded route finds the worker gone.
  const bool completed = SetupRouting(*t, [&asked] { return ++asked > 6; });
  EXPECT_FALSE(completed);

  EXPECT_EQ(ToolCommandLines(),
            Concat({AddressCommands(*t),
                    {"route delete 203.0.113.7",
                     "route add 203.0.113.7 mask 255.255.255.255 192.168.1.1 metric 1"},
                    SplitRouteCommands("10.255.1.1"),
                    {"route add 10.0.0.0 mask 255.255.255.0 192.168.1.1 metric 1",
                     "route add 10.0.1.0 mask 255.255.255.0 192.168.1.1 metric 1"}}));
  EXPECT_EQ(t->excluded_routes, (Lines{"10.0.0.0/24", "10.0.1.0/24"}));
  EXPECT_EQ(TeardownRoutingCommands(t->tun_gateway, t->server_ip, t->excluded_routes).size(), 5u);
}

TEST_F(EffectsTest, RoutingCancelledBeforeTheAddressAddsNothing) {
  TestTunnel t(kNaiveProxyEngine, scratch_);
  t->excluded_routes = {"10.0.0.0/8"};
  EXPECT_FALSE(SetupRouting(*t, [] { return true; }));
  EXPECT_EQ(ToolCommandLines(), DefaultRouteQueryAsSeen());
  EXPECT_TRUE(t->excluded_routes.empty());
}

// Real route tables list the adapter's own default route beside the
// physical one, each row with its interface and metric.
TEST_F(EffectsTest, SetupRoutingTakesThePhysicalGatewayBesideTheAdaptersOwn) {
  Scenario("route when print print " +
           kelvor::fakes::ScenarioQuote(
               "IPv4 Route Table\r\n"
               "===========================================================================\r\n"
               "Active Routes:\r\n"
               "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
               "          0.0.0.0          0.0.0.0       10.255.2.1       10.255.2.2      6\r\n"
               "          0.0.0.0          0.0.0.0         10.0.0.1        10.0.0.23     35\r\n") +
           " exit 0\n");
  TestTunnel t(kNaiveProxyEngine, scratch_);
  t->server_ip = "198.51.100.4";
  t->excluded_routes = {"172.16.0.0/12"};
  SetupRouting(*t);

  EXPECT_EQ(ToolCommandLines(),
            Concat({AddressCommands(*t),
                    {"route delete 198.51.100.4",
                     "route add 198.51.100.4 mask 255.255.255.255 10.0.0.1 metric 1"},
                    SplitRouteCommands("10.255.2.1"),
                    {"route add 172.16.0.0 mask 255.240.0.0 10.0.0.1 metric 1"}}));
}

TEST_F(EffectsTest, SetupRoutingWithoutAPhysicalGatewayAddsOnlyTheSplitRoutes) {
  Scenario("route when print print " +
           kelvor::fakes::ScenarioQuote(
               "          0.0.0.0          0.0.0.0       10.255.1.1       10.255.1.2      6\r\n") +
           " exit 0\n");
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  t->excluded_routes = {"10.0.0.0/8"};
  SetupRouting(*t);
  EXPECT_EQ(ToolCommandLines(), Concat({AddressCommands(*t), SplitRouteCommands("10.255.1.1")}));
}

TEST_F(EffectsTest, SetupRoutingWithoutAServerAddressAddsNoBypassRoute) {
  TestTunnel t(kHysteria2Engine, scratch_);
  for (const char* server : {"", "-f"}) {
    t->server_ip = server;
    ::testing::internal::CaptureStdout();
    SetupRouting(*t);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("KELVOR Hysteria2: SetupRouting orig_gw=192.168.1.1 vpn_server=") + server + "\n"),
              std::string::npos)
        << out;
  }
  const Lines once = Concat({AddressCommands(*t), SplitRouteCommands("10.255.1.1")});
  EXPECT_EQ(ToolCommandLines(), Concat({once, once}));
}

TEST_F(EffectsTest, TeardownRoutingRemovesWhatSetupAddedAndForgetsTheServer) {
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  t->excluded_routes = {"10.0.0.0/8", "-f", "192.168.5.5"};
  TeardownRouting(*t);
  EXPECT_EQ(t->server_ip, "");
  // The second teardown has no server route left to remove.
  TeardownRouting(*t);
  EXPECT_EQ(ToolCommandLines(),
            (Lines{"route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1",
                   "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1",
                   "route delete 203.0.113.7 mask 255.255.255.255",
                   "route delete 10.0.0.0 mask 255.0.0.0",
                   "route delete 192.168.5.5 mask 255.255.255.255",
                   "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1",
                   "route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1",
                   "route delete 10.0.0.0 mask 255.0.0.0",
                   "route delete 192.168.5.5 mask 255.255.255.255"}));
}

TEST_F(EffectsTest, AdapterDnsIsSetAndGivenBackToDhcp) {
  TestTunnel t(kHysteria2Engine, scratch_);
  SetTunDns(*t, "9.9.9.9");
  RestoreTunDns(*t);
  EXPECT_EQ(ToolCommandLines(), (Lines{"netsh interface ip set dns \"KELVOR_HY2\" static 9.9.9.9",
                                       "netsh interface ipv6 set dns \"KELVOR_HY2\" static ::",
                                       "ipconfig /flushdns",
                                       "netsh interface ipv4 set dns \"KELVOR_HY2\" dhcp",
                                       "netsh interface ipv6 set dns \"KELVOR_HY2\" dhcp",
                                       "ipconfig /flushdns"}));
}

TEST_F(EffectsTest, AnUnsafeDnsValueRunsNothing) {
  TestTunnel t(kHysteria2Engine, scratch_);
  SetTunDns(*t, "1.1.1.1 & calc");
  SetTunDns(*t, "");
  EXPECT_EQ(ToolCommandLines(), Lines{});
}

}  // namespace
}  // namespace effects_test
