/*
 * Parses an IPv4 address, asks GetBestRoute2 for the best route to it, and turns that route's next
 * hop back into dotted text.
 */
#include "physical_gateway.h"

#include <ws2tcpip.h>

#include "ip_helper_functions.h"

namespace vpn_plugin {

std::optional<std::string> PhysicalGateway(const std::string& address) {
  SOCKADDR_INET destination{};
  destination.Ipv4.sin_family = AF_INET;
  // inet_pton returns 1 only for valid dotted IPv4 text, so a host name or an IPv6 address yields
  // none.
  if (inet_pton(AF_INET, address.c_str(), &destination.Ipv4.sin_addr) != 1) return std::nullopt;
  const auto get_best_route2 = IpHelper().get_best_route2;
  if (get_best_route2 == nullptr) return std::nullopt;
  MIB_IPFORWARD_ROW2 route{};
  SOCKADDR_INET source{};
  if (get_best_route2(nullptr, 0, nullptr, &destination, 0, &route, &source) != NO_ERROR) {
    return std::nullopt;
  }
  if (route.NextHop.si_family != AF_INET) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  // The buffer is INET_ADDRSTRLEN long, which fits the longest dotted form plus its terminator.
  if (inet_ntop(AF_INET, &route.NextHop.Ipv4.sin_addr, text, sizeof text) == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace vpn_plugin
