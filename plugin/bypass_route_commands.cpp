/*
 * Builds host-route command lines, giving "" whenever an address fails the dotted IPv4 check, so
 * only checked addresses reach the command text.
 */
#include "bypass_route_commands.h"

#include "server_address.h"

namespace vpn_plugin {

std::string BypassRouteAddCommand(const std::string& address, const std::string& gateway) {
  if (!IsDottedIpv4(address) || !IsDottedIpv4(gateway)) return "";
  return "route add " + address + " mask 255.255.255.255 " + gateway + " metric 1 >nul 2>&1";
}

std::string BypassRouteDeleteCommand(const std::string& address) {
  if (!IsDottedIpv4(address)) return "";
  return "route delete " + address + " mask 255.255.255.255 >nul 2>&1";
}

}  // namespace vpn_plugin
