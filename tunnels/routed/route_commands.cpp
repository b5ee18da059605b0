/*
 * Builds the route and netsh command strings of the routed tunnels. Excluded-route entries are
 * parsed into a network and a mask. Split routes send the whole IPv4 space to the tunnel gateway
 * in two halves. The teardown list gathers the delete commands for the split, server and excluded
 * routes.
 */
#include "route_commands.h"

#include <cstdint>
#include <cstdio>

#include "command_args.h"
#include "decimal_text.h"
#include "server_address.h"


namespace {

constexpr std::string_view kHostMask = "255.255.255.255";

std::string_view SplitHalfNetwork(int half) { return half == 0 ? "0.0.0.0" : "128.0.0.0"; }

}  // namespace

ExcludedRouteReading ReadExcludedRoute(std::string_view entry) {
  const std::size_t slash = entry.find('/');
  const std::string_view network = entry.substr(0, slash);
  // With no slash, substr takes the whole entry as the network. An unsafe or non-dotted entry
  // yields no route, with the second member set to true.
  if (!IsSafeCommandArg(entry) || !IsDottedIpv4(network)) return {std::nullopt, true};
  if (slash == std::string_view::npos) {
    return {ExcludedRoute{std::string(network), std::string(kHostMask)}, false};
  }
  const std::optional<int64_t> prefix = ReadLeadingDecimal(entry.substr(slash + 1));
  // A prefix outside 0 to 32 yields a default-built reading with no route.
  if (!prefix || *prefix < 0 || *prefix > 32) return {};
  return {ExcludedRoute{std::string(network), PrefixLengthMask(static_cast<int>(*prefix))}, false};
}

std::optional<ExcludedRoute> ParseExcludedRoute(std::string_view entry) {
  return ReadExcludedRoute(entry).route;
}

std::string PrefixLengthMask(int prefix_length) {
  if (prefix_length < 0 || prefix_length > 32) return std::string();
  const uint32_t mask = prefix_length == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix_length);
  char text[20];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(mask >> 24),
                static_cast<unsigned long>((mask >> 16) & 0xFF),
                static_cast<unsigned long>((mask >> 8) & 0xFF),
                static_cast<unsigned long>(mask & 0xFF));
  return text;
}

std::string DefaultRouteQueryCommand() {
  return R"(route print 0.0.0.0 | findstr /R "^.*0\.0\.0\.0.*0\.0\.0\.0" 2>nul)";
}

std::string SetAdapterAddressCommand(std::string_view adapter_name, std::string_view ip,
                                     std::string_view mask, std::string_view gateway) {
  return "netsh interface ip set address name=\"" + std::string(adapter_name) + "\" static " +
         std::string(ip) + " " + std::string(mask) + " " + std::string(gateway);
}

std::string WeakHostSendOffCommand(std::string_view adapter_name) {
  return "netsh interface ipv4 set interface \"" + std::string(adapter_name) +
         "\" weakhostsend=disabled >nul 2>&1";
}

// Clears any earlier route to the server before a fresh add, with the output discarded.
std::string DeleteServerRouteBeforeAddCommand(std::string_view server_ip) {
  return "route delete " + std::string(server_ip) + " >nul 2>&1";
}

std::string AddServerRouteCommand(std::string_view server_ip, std::string_view gateway) {
  return "route add " + std::string(server_ip) + " mask 255.255.255.255 " + std::string(gateway) +
         " metric 1";
}

std::string DeleteServerRouteCommand(std::string_view server_ip) {
  return "route delete " + std::string(server_ip) + " mask 255.255.255.255 >nul 2>&1";
}

std::string DeleteSplitRouteCommand(int half, std::string_view tun_gateway) {
  return "route delete " + std::string(SplitHalfNetwork(half)) + " mask 128.0.0.0 " +
         std::string(tun_gateway) + " >nul 2>&1";
}

std::string AddSplitRouteCommand(int half, std::string_view tun_gateway) {
  return "route add " + std::string(SplitHalfNetwork(half)) + " mask 128.0.0.0 " +
         std::string(tun_gateway) + " metric 1";
}

std::string AddExcludedRouteCommand(const ExcludedRoute& route, std::string_view gateway) {
  return "route add " + route.network + " mask " + route.mask + " " + std::string(gateway) +
         " metric 1 >nul 2>&1";
}

std::string DeleteExcludedRouteCommand(const ExcludedRoute& route) {
  return "route delete " + route.network + " mask " + route.mask + " >nul 2>&1";
}

std::vector<std::string> TeardownRoutingCommands(std::string_view tun_gateway,
                                                 std::string_view server_ip,
                                                 const std::vector<std::string>& excluded_routes) {
  // The two split-route deletes are always listed, whatever the other arguments hold.
  std::vector<std::string> commands = {DeleteSplitRouteCommand(0, tun_gateway),
                                       DeleteSplitRouteCommand(1, tun_gateway)};
  // The server route is deleted only for a dotted IPv4 address. Excluded entries that do not parse
  // are skipped silently.
  if (IsDottedIpv4(server_ip)) commands.push_back(DeleteServerRouteCommand(server_ip));
  for (const std::string& entry : excluded_routes) {
    if (std::optional<ExcludedRoute> route = ParseExcludedRoute(entry)) {
      commands.push_back(DeleteExcludedRouteCommand(*route));
    }
  }
  return commands;
}
