// The routes of TUN mode: the adapter's static address, a host route to the
// tunnel server through the physical gateway, the two /1 routes through the
// adapter, and the user's excluded routes through the physical gateway.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTES_H_
#define KELVOR_TUNNELS_ROUTED_ROUTES_H_

#include <functional>
#include <string>

#include "routed_tunnel.h"

// The physical default gateway from "route print", never the adapter's own;
// "" when there is none.
std::string GetOriginalGateway(const RoutedTunnel& tunnel);

// Tells a routing step that its worker has been cancelled.
using CancelledTest = std::function<bool()>;

// Address, weak-host sending off, server bypass route, split default routes
// and excluded routes, in that order. Failed commands are logged, never
// undone, and do not stop the later steps. `cancelled` (when given) is asked
// before every command: once it answers true nothing more is added, and
// `excluded_routes` keeps only the entries already handled, so that the
// teardown removes what was added and no more. False when cancelled.
bool SetupRouting(RoutedTunnel& tunnel, const CancelledTest& cancelled = {});

// Removes the split routes, the server's host route (and forgets
// `server_ip`) and the excluded routes. Safe when nothing was added: every
// command is a delete. Logs nothing.
void TeardownRouting(RoutedTunnel& tunnel);

#endif  // KELVOR_TUNNELS_ROUTED_ROUTES_H_
