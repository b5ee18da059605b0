/*
 * Builds and removes the routes of TUN mode by running hidden commands from the route_commands
 * helpers and logging their exit results. SetupRouting first reads the physical gateway out of the
 * route table query. It then sets the adapter's address, turns weak-host sending off, and adds the
 * server's host route, the two /1 routes and the excluded routes, checking the cancel test between
 * steps. The two functions share `excluded_routes`: SetupRouting empties it and refills it with
 * the entries it handled, and TeardownRouting deletes exactly those and forgets `server_ip`.
 */
#include "routes.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "command_runner.h"
#include "connection_pauses.h"
#include "route_commands.h"
#include "route_print_parse.h"


std::string GetOriginalGateway(const RoutedTunnel& tunnel) {
  // The adapter's gateway goes to the parser, so the adapter's own default route is not taken for
  // the physical one.
  return ParseOriginalGateway(RunHiddenCommandCapture(DefaultRouteQueryCommand()), tunnel.tun_gateway);
}

bool SetupRouting(RoutedTunnel& tunnel, const CancelledTest& cancelled) {
  // An empty CancelledTest counts as never cancelled, because an empty std::function tests false.
  const auto stop = [&cancelled] { return cancelled && cancelled(); };
  // Only a dotted IPv4 address comes back, so it is safe on a command line.
  const std::string gateway = GetOriginalGateway(tunnel);
  tunnel.Log("SetupRouting orig_gw=" + gateway + " vpn_server=" + tunnel.server_ip);
  // Nothing of the excluded routes is added before their own step.
  const std::vector<std::string> excluded = std::move(tunnel.excluded_routes);
  // A moved-from vector is valid but its contents are unspecified; clearing it makes sure the
  // pushes below start from nothing.
  tunnel.excluded_routes.clear();

  std::this_thread::sleep_for(std::chrono::milliseconds(kBeforeAddressPauseMs));
  if (stop()) return false;
  const int32_t address_result = RunHiddenCommand(
      SetAdapterAddressCommand(tunnel.adapter_name, tunnel.tun_ip, tunnel.tun_mask, tunnel.tun_gateway));
  tunnel.Log("IP config result=" + std::to_string(address_result));
  std::this_thread::sleep_for(std::chrono::milliseconds(kAfterAddressPauseMs));

  if (stop()) return false;
  RunHiddenCommand(WeakHostSendOffCommand(tunnel.adapter_name));
  tunnel.Log("Strong host send enabled on TUN");

  // Runs only with a known gateway and a dotted IPv4 server address; a server given as a host name
  // gets no bypass route. The delete before the add keeps a second setup from failing on an
  // existing route.
  if (!gateway.empty() && IsDottedIpv4(tunnel.server_ip)) {
    if (stop()) return false;
    RunHiddenCommand(DeleteServerRouteBeforeAddCommand(tunnel.server_ip));
    const int32_t bypass_result = RunHiddenCommand(AddServerRouteCommand(tunnel.server_ip, gateway));
    tunnel.Log("bypass route result=" + std::to_string(bypass_result));
  }

  // Deleted first, so a second setup does not stack duplicates.
  if (stop()) return false;
  RunHiddenCommand(DeleteSplitRouteCommand(0, tunnel.tun_gateway));
  RunHiddenCommand(DeleteSplitRouteCommand(1, tunnel.tun_gateway));
  const int32_t low_half = RunHiddenCommand(AddSplitRouteCommand(0, tunnel.tun_gateway));
  tunnel.Log("route 0.0.0.0/1 result=" + std::to_string(low_half));
  const int32_t high_half = RunHiddenCommand(AddSplitRouteCommand(1, tunnel.tun_gateway));
  tunnel.Log("route 128.0.0.0/1 result=" + std::to_string(high_half));

  // With no entries or no gateway, nothing is added and the list is put back whole.
  if (!excluded.empty() && !gateway.empty()) {
    tunnel.Log("Adding " + std::to_string(excluded.size()) + " bypass routes");
    for (const std::string& entry : excluded) {
      if (stop()) return false;
      // Recorded before it is read, so invalid entries count as handled too. With three entries
      // and a cancel before the third, the list keeps only the first two.
      tunnel.excluded_routes.push_back(entry);
      const ExcludedRouteReading reading = ReadExcludedRoute(entry);
      if (reading.invalid) tunnel.LogError("Skipping invalid route: " + entry);
      // An entry with no route is skipped whether or not it was logged as invalid.
      if (!reading.route) continue;
      RunHiddenCommand(AddExcludedRouteCommand(*reading.route, gateway));
    }
  } else {
    tunnel.excluded_routes = excluded;
  }
  tunnel.Log("Routing setup complete");
  return true;
}

// Runs every teardown command in order and ignores each result.
void TeardownRouting(RoutedTunnel& tunnel) {
  for (const std::string& command :
       TeardownRoutingCommands(tunnel.tun_gateway, tunnel.server_ip, tunnel.excluded_routes)) {
    RunHiddenCommand(command);
  }
  // Its host route is gone; a second teardown has nothing of it to remove.
  if (IsDottedIpv4(tunnel.server_ip)) tunnel.server_ip.clear();
}
