// The endpoints of a TrustTunnel configuration that get a bypass route.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "endpoint_addresses.h"

namespace {

using vpn_plugin::ParseEndpointAddresses;
using Hosts = std::vector<std::string>;

// One table row: a name used for the test's name and its printout, the configuration text, and the
// hosts expected in order.
struct EndpointCase {
  const char* name;
  std::string config;
  Hosts hosts;
};

// gtest prints a failing parameter through this overload, so only the row's name appears instead
// of its raw bytes.
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class EndpointAddressesTest : public testing::TestWithParam<EndpointCase> {};

// Vector equality checks order and repeats too, so the DuplicatesKept row proves no deduplication
// happens.
TEST_P(EndpointAddressesTest, GivesTheIpv4HostsOfTheFirstArrayLine) {
  EXPECT_EQ(ParseEndpointAddresses(GetParam().config), GetParam().hosts);
}

// The rows show the rules. The first line that starts, after indent, with the case-sensitive key
// "addresses" (a longer key is fine), has an "=" and holds the whole array ends the search, even
// if it yields nothing. Ports are dropped. Only four decimal octets up to 255, with no leading
// zero or trailing text, survive. The name lambda turns each row's name into the test name, so
// names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointAddressesTest,
    testing::Values(
        EndpointCase{"PortAndBareHost", "addresses = [\"203.0.113.5:443\", \"198.51.100.7\"]\n",
                     {"203.0.113.5", "198.51.100.7"}},
        // A bracketed IPv6 endpoint holds a "]": the array goes on after it.
        EndpointCase{"BracketedIpv6First",
                     "addresses = [\"[2001:db8::1]:443\", \"203.0.113.5:443\", \"[::1]\"]",
                     {"203.0.113.5"}},
        EndpointCase{"BareIpv6AndNames",
                     "addresses = [\"2001:db8::1\", \"::ffff:1.2.3.4\", \"vpn.example.com:443\", "
                     "\"1.2.3.4\"]",
                     {"1.2.3.4"}},
        EndpointCase{"DuplicatesKept", "addresses=[\"1.1.1.1\",\"1.1.1.1:8443\"]",
                     {"1.1.1.1", "1.1.1.1"}},
        EndpointCase{"CommentsBlanksAndIndent",
                     "# addresses = [\"9.9.9.9\"]\n\n \t\n\t  addresses = [\"1.1.1.1\"]\n", {"1.1.1.1"}},
        EndpointCase{"OnlyTheFirstArrayLine",
                     "addresses = [\"1.1.1.1\"]\naddresses = [\"2.2.2.2\"]\n", {"1.1.1.1"}},
        EndpointCase{"FirstLineWithOnlyNamesStillEndsTheSearch",
                     "addresses = [\"vpn.example.com\"]\naddresses = [\"2.2.2.2\"]\n", {}},
        EndpointCase{"LongerKeyMatches", "addresses_v4 = [\"5.6.7.8:1\"]", {"5.6.7.8"}},
        EndpointCase{"KeyIsCaseSensitive", "Addresses = [\"5.6.7.8\"]", {}},
        EndpointCase{"KeyMustStartTheLine", "my_addresses = [\"5.6.7.8\"]", {}},
        EndpointCase{"NoEqualsSign", "addresses [\"5.6.7.8\"]\naddresses = [\"1.2.3.4\"]", {"1.2.3.4"}},
        EndpointCase{"ArrayOverSeveralLines", "addresses = [\n  \"1.2.3.4\",\n]\n", {}},
        EndpointCase{"QuoteWithoutPartnerEndsTheItems",
                     "addresses = [\"1.1.1.1\", \"2.2.2.2]", {"1.1.1.1"}},
        EndpointCase{"CrLfLines", "name = \"x\"\r\naddresses = [\"1.1.1.1\"]\r\n", {"1.1.1.1"}},
        // Only four plain octets reach a route command.
        EndpointCase{"StrictIpv4",
                     "addresses = [\"01.2.3.4\", \"1.2.3\", \"256.1.1.1\", \"1.2.3.4.5\", "
                     "\"1.2.3.4 & calc\", \"1.2.3.4/32\", \" 1.2.3.4\", \"10.0.0.1:443\"]",
                     {"10.0.0.1"}},
        EndpointCase{"NoAddressesLine", "server = \"1.2.3.4\"\n", {}},
        EndpointCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<EndpointCase>& info) { return info.param.name; });

}  // namespace
