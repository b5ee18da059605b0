// Command lines of the TUN mode's routes: the adapter's address, the server
// bypass route, the split default routes and the user's excluded routes.
// Each builder returns the exact text that goes after "cmd.exe /C ". No
// windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTE_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_ROUTE_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_address.h"

// One entry of the user's excluded routes as route takes it.
struct ExcludedRoute {
  std::string network;  // the entry's address, as given
  std::string mask;     // dotted, from the prefix length; "255.255.255.255" without one
  bool operator==(const ExcludedRoute&) const = default;
};

// How an entry of the user's excluded routes reads. An entry is invalid,
// and named in the log, when it holds anything cmd.exe could read as
// syntax or when the text before its first "/" is not a dotted IPv4
// address: "-f" or a host name would otherwise reach route as a switch or a
// lookup. A valid network with a "/" whose length does not read as a number
// from 0 to 32 (the leading digits count, with an optional sign: "8abc" is
// 8) is skipped without a word. Everything else is a route.
struct ExcludedRouteReading {
  std::optional<ExcludedRoute> route;
  bool invalid = false;
};
ExcludedRouteReading ReadExcludedRoute(std::string_view entry);

// The route of an entry, or empty when it is invalid or skipped.
std::optional<ExcludedRoute> ParseExcludedRoute(std::string_view entry);

// 0 gives "0.0.0.0", 8 "255.0.0.0", 32 "255.255.255.255". Empty outside 0..32.
std::string PrefixLengthMask(int prefix_length);

// "route print 0.0.0.0 | findstr /R "^.*0\.0\.0\.0.*0\.0\.0\.0" 2>nul": the
// route-table lines of the default routes.
std::string DefaultRouteQueryCommand();

// The adapter's static address; its result is logged, so no redirection.
std::string SetAdapterAddressCommand(std::string_view adapter_name, std::string_view ip,
                                     std::string_view mask, std::string_view gateway);

// Weak-host sending off, so the adapter sends only from its own address.
std::string WeakHostSendOffCommand(std::string_view adapter_name);

// Host route to the tunnel server through the physical gateway, and its
// removals: by address alone before the add, by address and mask on teardown.
std::string DeleteServerRouteBeforeAddCommand(std::string_view server_ip);
std::string AddServerRouteCommand(std::string_view server_ip, std::string_view gateway);
std::string DeleteServerRouteCommand(std::string_view server_ip);

// The two /1 halves of the IPv4 space through the adapter's gateway, which
// win over the default route without replacing it. Half 0 is 0.0.0.0/1,
// half 1 is 128.0.0.0/1.
std::string DeleteSplitRouteCommand(int half, std::string_view tun_gateway);
std::string AddSplitRouteCommand(int half, std::string_view tun_gateway);

std::string AddExcludedRouteCommand(const ExcludedRoute& route, std::string_view gateway);
// Names no gateway, so every route to that network and mask goes.
std::string DeleteExcludedRouteCommand(const ExcludedRoute& route);

// Everything TeardownRouting runs, in order: both /1 routes, the server's
// host route when `server_ip` is an address, each usable excluded route.
std::vector<std::string> TeardownRoutingCommands(std::string_view tun_gateway,
                                                 std::string_view server_ip,
                                                 const std::vector<std::string>& excluded_routes);

#endif  // KELVOR_TUNNELS_ROUTED_ROUTE_COMMANDS_H_
