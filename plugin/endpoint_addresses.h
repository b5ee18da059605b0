// The server endpoints of a TrustTunnel configuration that get a host route
// past the tunnel. No windows.h here.
#ifndef KELVOR_PLUGIN_ENDPOINT_ADDRESSES_H_
#define KELVOR_PLUGIN_ENDPOINT_ADDRESSES_H_

#include <string>
#include <vector>

namespace vpn_plugin {

// The IPv4 hosts of the first one-line "addresses" array of `config`
// (a key beginning "addresses", "=", then ["host:port", ...]), in order,
// duplicates kept. Host names and IPv6 endpoints are left out and the items
// after them still read. Every host returned is four decimal octets without
// leading zeros, so it can enter a route command as it is.
std::vector<std::string> ParseEndpointAddresses(const std::string& config);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_ENDPOINT_ADDRESSES_H_
