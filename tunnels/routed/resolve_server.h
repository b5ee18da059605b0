// The tunnel server's IPv4 address, for its bypass route and kill-switch
// rule.
#ifndef KELVOR_TUNNELS_ROUTED_RESOLVE_SERVER_H_
#define KELVOR_TUNNELS_ROUTED_RESOLVE_SERVER_H_

#include <string>

// A dotted-quad host as it is; otherwise the first IPv4 address the system
// resolver gives; "" when there is none. Blocks on the resolver.
std::string ResolveHostIpv4(const std::string& host);

#endif  // KELVOR_TUNNELS_ROUTED_RESOLVE_SERVER_H_
