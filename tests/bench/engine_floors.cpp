/*
 * Turns each engine's recorded or prescribed activity into a Floor whose first part is the pauses
 * its code sleeps and whose second is command time at a calibrated per-run cost. The pause
 * constants come from the engines' pause headers. Callers supply the census, the costs and whether
 * a marker line appeared in KELVOR's output for the stretch.
 */
#include "engine_floors.h"

#include <algorithm>

#include "openvpn_pauses.h"
#include "singbox_pauses.h"
#include "trust_tunnel_pauses.h"
#include "wireguard_pauses.h"

namespace kelvor::bench {

std::vector<std::string> KnownEngineRows() {
  return {kSingBoxRows, kWireGuardRows, kOpenVpnRows, kGatewayRows, kTrustTunnelRows, kNaiveProxyRows};
}

// This is ceiling division: a 2500 ms window with 1000 ms steps gives 3 steps. A zero window still
// counts one step, and a zero step gives 0 instead of dividing by zero.
int StartupSteps(std::uint32_t window_ms, std::uint32_t step_ms) {
  if (step_ms == 0) return 0;
  const std::uint32_t steps = (window_ms + step_ms - 1) / step_ms;
  return static_cast<int>(steps == 0 ? 1 : steps);
}

Floor SingBoxStartToConnectedFloor() {
  return Floor{double(StartupSteps(kSingBoxStartupWindowMs, kSingBoxStartupStepMs)) * kSingBoxStartupStepMs, 0};
}

Floor SingBoxStopFloor() { return Floor{0, 0}; }

Floor WireGuardStartToConnectedFloor(const CommandCensus& recorded) {
  // Every interface query but the successful one was followed by a pause, capped at the attempts
  // minus one. For example, 3 queries give 2 pauses, and 0 queries give none.
  const int pauses = std::clamp(recorded.interface_queries - 1, 0, kWireGuardHandshakeAttempts - 1);
  return Floor{double(pauses) * kWireGuardHandshakePauseMs, 0};
}

Floor WireGuardStopFloor() { return Floor{0, 0}; }

bool OpenVpnFoundNoAddress(const std::string& output_added) {
  return output_added.find(kOpenVpnNoAddressLine) != std::string::npos;
}

Floor OpenVpnStartToConnectedFloor(const CommandCensus& prescribed, double command_cost_ms, bool found_no_address) {
  const double address_pauses = found_no_address ? double(kOpenVpnAddressTries) * kOpenVpnAddressPauseMs : 0;
  return Floor{address_pauses, prescribed.commands * command_cost_ms};
}

Floor OpenVpnStopFloor(const CommandCensus& prescribed, double command_cost_ms) {
  return Floor{0, prescribed.commands * command_cost_ms};
}

Floor GatewayFloor(const CommandCensus& prescribed, double direct_run_cost_ms) {
  return Floor{0, prescribed.direct_runs * direct_run_cost_ms};
}

bool TrustTunnelConnectedByFallback(const std::string& output_added) {
  return output_added.find(kTrustTunnelFallbackLine) != std::string::npos;
}

Floor TrustTunnelStartFloor(const CommandCensus& prescribed, double command_cost_ms, double direct_run_cost_ms,
                            bool by_fallback) {
  return Floor{by_fallback ? double(kConnectFallbackMs) : 0,
               prescribed.commands * command_cost_ms + prescribed.direct_runs * direct_run_cost_ms};
}

Floor TrustTunnelStopFloor(const CommandCensus& prescribed, double command_cost_ms) {
  return Floor{0, prescribed.commands * command_cost_ms};
}

}  // namespace kelvor::bench
