#include "routes.h"

#include <chrono>
#include <optional>
#include <thread>

#include "command_runner.h"
#include "connection_pauses.h"
#include "route_commands.h"
#include "route_print_parse.h"


std::string GetOriginalGateway(const RoutedTunnel& tunnel) {
  return ParseOriginalGateway(RunHiddenCommandCapture(DefaultRouteQueryCommand()), tunnel.tun_gateway);
}

void SetupRouting(const RoutedTunnel& tunnel) {
  // Only a dotted IPv4 address comes back, so it is safe on a command line.
  const std::string gateway = GetOriginalGateway(tunnel);
  tunnel.Log("SetupRouting orig_gw=" + gateway + " vpn_server=" + tunnel.server_ip);

  std::this_thread::sleep_for(std::chrono::milliseconds(kBeforeAddressPauseMs));
  const int32_t address_result = RunHiddenCommand(
      SetAdapterAddressCommand(tunnel.adapter_name, tunnel.tun_ip, tunnel.tun_mask, tunnel.tun_gateway));
  tunnel.Log("IP config result=" + std::to_string(address_result));
  std::this_thread::sleep_for(std::chrono::milliseconds(kAfterAddressPauseMs));

  RunHiddenCommand(WeakHostSendOffCommand(tunnel.adapter_name));
  tunnel.Log("Strong host send enabled on TUN");

  if (!gateway.empty() && IsDottedIpv4(tunnel.server_ip)) {
    RunHiddenCommand(DeleteServerRouteBeforeAddCommand(tunnel.server_ip));
    const int32_t bypass_result = RunHiddenCommand(AddServerRouteCommand(tunnel.server_ip, gateway));
    tunnel.Log("bypass route result=" + std::to_string(bypass_result));
  }

  // Deleted first, so a second setup does not stack duplicates.
  RunHiddenCommand(DeleteSplitRouteCommand(0, tunnel.tun_gateway));
  RunHiddenCommand(DeleteSplitRouteCommand(1, tunnel.tun_gateway));
  const int32_t low_half = RunHiddenCommand(AddSplitRouteCommand(0, tunnel.tun_gateway));
  tunnel.Log("route 0.0.0.0/1 result=" + std::to_string(low_half));
  const int32_t high_half = RunHiddenCommand(AddSplitRouteCommand(1, tunnel.tun_gateway));
  tunnel.Log("route 128.0.0.0/1 result=" + std::to_string(high_half));

  if (!tunnel.excluded_routes.empty() && !gateway.empty()) {
    tunnel.Log("Adding " + std::to_string(tunnel.excluded_routes.size()) + " bypass routes");
    for (const std::string& entry : tunnel.excluded_routes) {
      std::optional<ExcludedRoute> route = ParseExcludedRoute(entry);
      if (!route) {
        tunnel.LogError("Skipping invalid route: " + entry);
        continue;
      }
      RunHiddenCommand(AddExcludedRouteCommand(*route, gateway));
    }
  }
  tunnel.Log("Routing setup complete");
}

void TeardownRouting(RoutedTunnel& tunnel) {
  for (const std::string& command :
       TeardownRoutingCommands(tunnel.tun_gateway, tunnel.server_ip, tunnel.excluded_routes)) {
    RunHiddenCommand(command);
  }
  // Its host route is gone; a second teardown has nothing of it to remove.
  if (IsDottedIpv4(tunnel.server_ip)) tunnel.server_ip.clear();
}
