// The fallback when TUN mode cannot carry the traffic: the user's WinINET
// proxy pointed at the engine's local ports, with its crash marker.
#ifndef KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_H_
#define KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_H_

#include "routed_tunnel.h"

// Sets the per-connection options and the Internet Settings values to the
// tunnel's SOCKS and HTTP ports, announces the change and sets the
// "ProxyActive" marker. When either half fails, logs which and undoes the
// whole with DisableSystemProxy.
void EnableSystemProxy(const RoutedTunnel& tunnel);

// Back to a direct connection, the three registry values reset, the change
// announced and the marker cleared. Reads no manager state; safe when no
// proxy was set.
void DisableSystemProxy();

#endif  // KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_H_
