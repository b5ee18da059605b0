// Host routes to the configuration's server endpoints through the physical
// gateway, so the engine's own traffic to its server stays outside the
// tunnel. The effects (the route command runner, the gateway lookup and the
// log line) are given, so the sequence can be tested without a machine.
// No windows.h here.
#ifndef KELVOR_PLUGIN_ENDPOINT_BYPASS_ROUTES_H_
#define KELVOR_PLUGIN_ENDPOINT_BYPASS_ROUTES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vpn_plugin {

struct BypassRouteEffects {
  // Runs one route line hidden and waits; the exit code is not looked at.
  std::function<int32_t(const std::string& command)> run_command;
  // The next hop of the best IPv4 route to `address`, dotted; none when
  // there is no route.
  std::function<std::optional<std::string>(const std::string& address)> physical_gateway;
  // One console line, without the prefix.
  std::function<void(const std::string& text)> log;
};

class EndpointBypassRoutes {
 public:
  explicit EndpointBypassRoutes(BypassRouteEffects effects) : effects(std::move(effects)) {}

  // Removes the routes of an earlier run, then adds one per IPv4 endpoint
  // of `config` that has a gateway (not 0.0.0.0, which means on-link).
  void AddEndpointBypassRoutes(const std::string& config);
  // Deletes every route added, in order, and forgets them.
  void RemoveEndpointBypassRoutes();

  // The endpoints that have a route, in the order added.
  const std::vector<std::string>& bypass_routes() const { return routes; }

 private:
  BypassRouteEffects effects;
  std::vector<std::string> routes;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_ENDPOINT_BYPASS_ROUTES_H_
