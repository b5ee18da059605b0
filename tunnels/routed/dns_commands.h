// Command lines that point the TUN adapter's DNS at the tunnel's server and
// give it back to DHCP. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_DNS_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_DNS_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

// The IPv4 server `dns`, the unspecified IPv6 server "::" (so no IPv6 query
// leaves beside the tunnel), then a cache flush. Nothing at all when `dns`
// or the adapter's name fails IsSafeCommandArg.
std::vector<std::string> SetTunDnsCommands(std::string_view adapter_name, std::string_view dns);

// Both families back to DHCP when the name passes IsSafeCommandArg, and a
// cache flush in every case.
std::vector<std::string> RestoreTunDnsCommands(std::string_view adapter_name);

#endif  // KELVOR_TUNNELS_ROUTED_DNS_COMMANDS_H_
