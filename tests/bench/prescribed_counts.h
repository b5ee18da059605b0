// What the benchmark's connection is meant to run in each timed stretch,
// from the per-step counts kept beside the code's own pauses: the floor is
// built from these, so an extra command KELVOR runs raises the time and not
// the floor, and shows as a difference of its own.
#pragma once

#include <string>
#include <vector>

#include "command_census.h"

namespace kelvor::bench {

// The benchmark's start arguments as the code path sees them: TUN mode, no
// kill switch, a resolved server with a physical gateway (its host route),
// this many excluded routes, an engine that listens at once and an adapter
// that is there at the first query.
struct ConnectionShape {
  int excluded_routes = 1;
};

// "start" up to its reply: the DNS flush of the platform thread.
CommandCensus PrescribedStartReply();
// "start" up to "CONNECTED": the reply's, then the worker's.
CommandCensus PrescribedStartToConnected(const ConnectionShape& shape);
// "stop" up to "DISCONNECTED".
CommandCensus PrescribedStop(const ConnectionShape& shape);

// OpenVPN, no kill switch: "start" up to "CONNECTED" runs the reply's
// flush, the worker's flush and the Wintun clean-up (tapctl.exe and
// openvpn.exe are started directly, and the engine sets its own routes);
// "stop" runs its flush.
CommandCensus PrescribedOpenVpnStartToConnected();
CommandCensus PrescribedOpenVpnStop();

// The home gateway: "start" up to "ONLINE" and "stop" up to "OFFLINE" each
// run netsh once, directly.
CommandCensus PrescribedGatewayStart();
CommandCensus PrescribedGatewayStop();

// TrustTunnel with a configuration whose endpoints are no IPv4 hosts (no
// bypass route): "start" up to state 2 runs the split-route deletions and
// the DNS flush through cmd.exe, the Wintun clean-up's PowerShell directly,
// and launches the engine; "stop" up to state 0 runs the deletions and the
// flush.
CommandCensus PrescribedTrustTunnelStart();
CommandCensus PrescribedTrustTunnelStop();

// One text per count in which the records differ from what is prescribed
// ("commands 19, prescribed 18"); empty when they agree. Tool runs are not
// prescribed (pipelines).
std::vector<std::string> CensusDifferences(const CommandCensus& prescribed, const CommandCensus& recorded);

}  // namespace kelvor::bench
