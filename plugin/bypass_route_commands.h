// The route commands of the endpoint bypass routes: a host route to a
// server endpoint through the physical gateway, and its removal. No
// windows.h here.
#ifndef KELVOR_PLUGIN_BYPASS_ROUTE_COMMANDS_H_
#define KELVOR_PLUGIN_BYPASS_ROUTE_COMMANDS_H_

#include <string>

namespace vpn_plugin {

// "route add <address> mask 255.255.255.255 <gateway> metric 1 >nul 2>&1",
// or "" unless both are four plain decimal octets.
std::string BypassRouteAddCommand(const std::string& address, const std::string& gateway);

// "route delete <address> mask 255.255.255.255 >nul 2>&1", or "" unless
// the address is four plain decimal octets.
std::string BypassRouteDeleteCommand(const std::string& address);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_BYPASS_ROUTE_COMMANDS_H_
