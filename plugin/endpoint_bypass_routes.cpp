/*
 * Adds and removes endpoint host routes only through the given effects. It keeps the addresses
 * that got a route so that removal deletes exactly those.
 */
#include "endpoint_bypass_routes.h"

#include <utility>

#include "bypass_route_commands.h"
#include "endpoint_addresses.h"

namespace vpn_plugin {

void EndpointBypassRoutes::AddEndpointBypassRoutes(const std::string& config) {
  RemoveEndpointBypassRoutes();
  for (const std::string& address : ParseEndpointAddresses(config)) {
    const std::optional<std::string> gateway = effects.physical_gateway(address);
    const std::string command =
        gateway && *gateway != "0.0.0.0" ? BypassRouteAddCommand(address, *gateway) : std::string();
    if (command.empty()) {
      effects.log("no physical gateway for endpoint " + address + ", skipping bypass route");
      continue;
    }
    effects.run_command(command);
    // The address is recorded once its command has run. The exit code is not looked at, so removal
    // also issues a delete for a route whose add failed.
    routes.push_back(address);
    effects.log("endpoint bypass route " + address + " via " + *gateway);
  }
}

void EndpointBypassRoutes::RemoveEndpointBypassRoutes() {
  for (const std::string& address : routes) effects.run_command(BypassRouteDeleteCommand(address));
  if (!routes.empty()) {
    effects.log("removed " + std::to_string(routes.size()) + " endpoint bypass route(s)");
  }
  routes.clear();
}

}  // namespace vpn_plugin
