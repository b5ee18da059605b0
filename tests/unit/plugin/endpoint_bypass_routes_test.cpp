// The bypass routes' sequence: which route lines run, in which order, what
// is logged and what is remembered for the removal.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "endpoint_bypass_routes.h"

namespace {

using vpn_plugin::BypassRouteEffects;
using vpn_plugin::EndpointBypassRoutes;
using Lines = std::vector<std::string>;

// Commands and log lines in one list, in the order they happen.
struct Recorder {
  Lines seen;
  std::map<std::string, std::optional<std::string>> gateways;

  BypassRouteEffects Effects() {
    return BypassRouteEffects{
        [this](const std::string& command) {
          seen.push_back("run " + command);
          return 0;
        },
        [this](const std::string& address) -> std::optional<std::string> {
          auto it = gateways.find(address);
          return it == gateways.end() ? std::optional<std::string>("192.168.1.1") : it->second;
        },
        [this](const std::string& text) { seen.push_back("log " + text); }};
  }
};

const char kConfig[] = "addresses = [\"203.0.113.5:443\", \"[2001:db8::1]:443\", \"198.51.100.7\"]\n";

TEST(EndpointBypassRoutesTest, AddsOneRoutePerEndpointWithAGatewayAndRemovesThemAll) {
  Recorder recorder;
  recorder.gateways["198.51.100.7"] = std::nullopt;
  EndpointBypassRoutes routes(recorder.Effects());
  routes.AddEndpointBypassRoutes(kConfig);
  EXPECT_EQ(routes.bypass_routes(), Lines{"203.0.113.5"});
  routes.RemoveEndpointBypassRoutes();
  EXPECT_TRUE(routes.bypass_routes().empty());
  EXPECT_EQ(recorder.seen,
            (Lines{"run route add 203.0.113.5 mask 255.255.255.255 192.168.1.1 metric 1 >nul 2>&1",
                   "log endpoint bypass route 203.0.113.5 via 192.168.1.1",
                   "log no physical gateway for endpoint 198.51.100.7, skipping bypass route",
                   "run route delete 203.0.113.5 mask 255.255.255.255 >nul 2>&1",
                   "log removed 1 endpoint bypass route(s)"}));
}

// An on-link route (next hop 0.0.0.0) and a gateway text that is not a
// plain address get no route line.
TEST(EndpointBypassRoutesTest, OnLinkOrOddGatewaysAreSkipped) {
  Recorder recorder;
  recorder.gateways["203.0.113.5"] = "0.0.0.0";
  recorder.gateways["198.51.100.7"] = "192.168.1.1 & calc";
  EndpointBypassRoutes routes(recorder.Effects());
  routes.AddEndpointBypassRoutes(kConfig);
  EXPECT_TRUE(routes.bypass_routes().empty());
  EXPECT_EQ(recorder.seen,
            (Lines{"log no physical gateway for endpoint 203.0.113.5, skipping bypass route",
                   "log no physical gateway for endpoint 198.51.100.7, skipping bypass route"}));
}

// A second add first removes the first run's routes; duplicates get a
// line each way; removing nothing logs nothing.
TEST(EndpointBypassRoutesTest, ASecondAddReplacesTheFirstRunsRoutes) {
  Recorder recorder;
  EndpointBypassRoutes routes(recorder.Effects());
  routes.RemoveEndpointBypassRoutes();
  EXPECT_EQ(recorder.seen, Lines{});
  routes.AddEndpointBypassRoutes("addresses = [\"1.1.1.1\", \"1.1.1.1:8443\"]");
  EXPECT_EQ(routes.bypass_routes(), (Lines{"1.1.1.1", "1.1.1.1"}));
  recorder.seen.clear();
  routes.AddEndpointBypassRoutes("addresses = [\"2.2.2.2\"]");
  EXPECT_EQ(routes.bypass_routes(), Lines{"2.2.2.2"});
  EXPECT_EQ(recorder.seen,
            (Lines{"run route delete 1.1.1.1 mask 255.255.255.255 >nul 2>&1",
                   "run route delete 1.1.1.1 mask 255.255.255.255 >nul 2>&1",
                   "log removed 2 endpoint bypass route(s)",
                   "run route add 2.2.2.2 mask 255.255.255.255 192.168.1.1 metric 1 >nul 2>&1",
                   "log endpoint bypass route 2.2.2.2 via 192.168.1.1"}));
}

}  // namespace
