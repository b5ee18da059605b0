#include "route_print_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Lines as "route print 0.0.0.0 | findstr /R ..." passes them on: the active
// route rows (destination, netmask, gateway, interface, metric) and the
// persistent rows (destination, netmask, gateway, metric), CR LF ended.
constexpr char kPhysical[] = "          0.0.0.0          0.0.0.0      192.168.1.1     192.168.1.50     25\r\n";
// A second physical default route; listed before kPhysical, it is the one returned.
constexpr char kWifi[] = "          0.0.0.0          0.0.0.0         10.0.0.1        10.0.0.23     35\r\n";
// The adapter's own default route; its gateway equals the one the tests pass in, so the row is
// skipped.
constexpr char kTunDefault[] = "          0.0.0.0          0.0.0.0       10.255.1.1       10.255.1.2      1\r\n";
// On-link in the gateway column is no address, so this row gives no gateway.
constexpr char kOnLink[] = "          0.0.0.0          0.0.0.0         On-link         10.8.0.6     26\r\n";
// A persistent row has only four columns, but the gateway is still the third.
constexpr char kPersistent[] = "          0.0.0.0          0.0.0.0      192.168.7.1  Default\r\n";

// The name labels failures, the output is fed in as is, and gateway is the expected result, empty
// when none fits.
struct GatewayCase {
  const char* name;
  std::string output;
  const char* gateway;
};

TEST(ParseOriginalGateway, TakesTheGatewayColumnOfTheFirstUsableDefaultRoute) {
  const GatewayCase cases[] = {
      {"one physical default route", kPhysical, "192.168.1.1"},
      {"two physical default routes: the first listed", std::string(kWifi) + kPhysical, "10.0.0.1"},
      // Read three tokens at a time across lines, this would give the
      // adapter's interface address 10.255.1.2 or a metric.
      {"the adapter's own default route first", std::string(kTunDefault) + kPhysical, "192.168.1.1"},
      {"the adapter's own default route last", std::string(kPhysical) + kTunDefault, "192.168.1.1"},
      {"an on-link default route is no gateway", std::string(kOnLink) + kWifi, "10.0.0.1"},
      {"a persistent row counts as well", kPersistent, "192.168.7.1"},
      {"line feeds without carriage returns",
       "  0.0.0.0  0.0.0.0  10.255.1.1  10.255.1.2  1\n  0.0.0.0  0.0.0.0  172.20.0.1  172.20.0.9  50\n",
       "172.20.0.1"},
      {"last line without an end of line", "0.0.0.0 0.0.0.0 192.168.1.254 192.168.1.2 25",
       "192.168.1.254"},
      {"tabs between the columns", "\t0.0.0.0\t0.0.0.0\t192.168.1.1\t192.168.1.50\t25\r\n", "192.168.1.1"},
      {"only the adapter's own route", kTunDefault, ""},
      {"only an on-link route", kOnLink, ""},
      {"no output", "", ""},
      {"a gateway of 0.0.0.0", "0.0.0.0 0.0.0.0 0.0.0.0 192.168.1.50 25\r\n", ""},
      {"a row cut short", "          0.0.0.0          0.0.0.0\r\n", ""},
      {"a route that is not the default one",
       "          0.0.0.0        128.0.0.0   10.100.0.0.1\r\n 10.0.0.0 255.0.0.0 10.0.0.1 10.0.0.5 25\r\n",
       ""},
      {"a gateway column that is not an address", "0.0.0.0 0.0.0.0 192.168.1.1&calc 192.168.1.50 25\r\n",
       ""},
      {"an error text instead of routes", "The system cannot find the file specified.\r\n", ""},
  };
  // Every case passes the first adapter's gateway as the one to skip.
  for (const GatewayCase& c : cases) {
    EXPECT_EQ(ParseOriginalGateway(c.output, "10.255.1.1"), c.gateway) << c.name;
  }
}

TEST(ParseOriginalGateway, SkipsTheCallingAdaptersGatewayOnly) {
  // NaiveProxy's adapter: Hysteria2's gateway is a gateway like any other.
  const std::string output = std::string(kTunDefault) + kPhysical;
  EXPECT_EQ(ParseOriginalGateway(output, "10.255.2.1"), "10.255.1.1");
  EXPECT_EQ(ParseOriginalGateway(output, "10.255.1.1"), "192.168.1.1");
}

// The whole of a real "route print 0.0.0.0" run, unfiltered: only the route
// rows count, not the interface list or the headers.
TEST(ParseOriginalGateway, ReadsAnUnfilteredRouteTable) {
  const std::string output =
      "===========================================================================\r\n"
      "Interface List\r\n"
      " 12...00 15 5d 01 02 03 ......Intel(R) Ethernet Connection (7) I219-V\r\n"
      " 31...........................KELVOR_HY2\r\n"
      "  1...........................Software Loopback Interface 1\r\n"
      "===========================================================================\r\n"
      "\r\n"
      "IPv4 Route Table\r\n"
      "===========================================================================\r\n"
      "Active Routes:\r\n"
      "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
      "          0.0.0.0          0.0.0.0       10.255.1.1       10.255.1.2      6\r\n"
      "          0.0.0.0          0.0.0.0      192.168.1.1     192.168.1.50     25\r\n"
      "===========================================================================\r\n"
      "Persistent Routes:\r\n"
      "  None\r\n";
  EXPECT_EQ(ParseOriginalGateway(output, "10.255.1.1"), "192.168.1.1");
}

}  // namespace
