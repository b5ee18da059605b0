// The next hop of the machine's best IPv4 route to an address.
#ifndef KELVOR_PLUGIN_PHYSICAL_GATEWAY_H_
#define KELVOR_PLUGIN_PHYSICAL_GATEWAY_H_

#include <optional>
#include <string>

namespace vpn_plugin {

// Dotted text of the next hop (0.0.0.0 for an on-link route); none when
// `address` is not an IPv4 address, GetBestRoute2 is missing or fails, or
// the next hop is not IPv4.
std::optional<std::string> PhysicalGateway(const std::string& address);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_PHYSICAL_GATEWAY_H_
