// route print: the route table of the fake machine, in the Windows layout.
// The default table is one physical adapter (192.168.1.50, gateway
// 192.168.1.1, metric 25) and the loopback.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct Ipv4Route {
  std::string destination;
  std::string netmask;
  std::string gateway;        // "On-link" for a directly attached network
  std::string interface_address;
  int metric = 0;
};

struct Ipv6Route {
  int interface_index = 0;
  int metric = 0;
  std::string destination;    // "::1/128"
  std::string gateway;
};

struct RouteTable {
  std::vector<std::string> interfaces;   // lines of the interface list
  std::vector<Ipv4Route> ipv4;
  std::vector<Ipv6Route> ipv6;
};

RouteTable DefaultRouteTable();

// route's command line: flags (-f -p -4 -6), the command, its arguments.
struct RouteCommand {
  std::string command;              // lower case: "print", "add", "delete", "change"
  std::vector<std::string> arguments;
  bool only_ipv4 = false;
  bool only_ipv6 = false;
};
RouteCommand ParseRouteArguments(const std::vector<std::string>& args);

// "*" and "?" wildcards, ASCII case-insensitive.
bool RouteWildcardMatch(std::string_view pattern, std::string_view text);

// Full "route print" output; a non-empty filter keeps the active routes
// whose destination matches it.
std::string FormatRoutePrint(const RouteTable& table, std::string_view destination_filter,
                             bool ipv4, bool ipv6);

}  // namespace kelvor::fakes
