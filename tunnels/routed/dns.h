// The TUN adapter's DNS server while the tunnel is up.
#ifndef KELVOR_TUNNELS_ROUTED_DNS_H_
#define KELVOR_TUNNELS_ROUTED_DNS_H_

#include <string>

#include "routed_tunnel.h"

// Points the adapter at `dns` (the caller passes `tun_dns`) and empties its
// IPv6 server. An unsafe value changes nothing at all.
void SetTunDns(const RoutedTunnel& tunnel, const std::string& dns);

// Gives the adapter's DNS back to DHCP and flushes the cache. Safe when
// nothing was set.
void RestoreTunDns(const RoutedTunnel& tunnel);

#endif  // KELVOR_TUNNELS_ROUTED_DNS_H_
