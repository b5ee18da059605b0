/*
 * Builds a floor from a census: the fixed pauses it implies, plus its commands at one calibrated
 * cost per command.
 */
#include "floor_model.h"

#include <algorithm>

namespace kelvor::bench {

double FixedWaitsMs(const CommandCensus& census) {
  double waits = 0;
  if (census.engine_launched) waits += kLaunchPauseMs;
  // Pauses fall between probes only: 3 probes add 2 pauses, and 0 probes add none.
  waits += kPortTryPauseMs * std::max(census.port_probes - 1, 0);
  if (census.tun2socks_launched) waits += kTun2socksEarlyExitPauseMs;
  waits += kAdapterProbePauseMs * std::max(census.adapter_probes - 1, 0);
  if (census.adapter_address_set) waits += kBeforeAddressPauseMs + kAfterAddressPauseMs;
  return waits;
}

Floor FloorOf(const CommandCensus& census, double command_cost_ms) {
  return Floor{FixedWaitsMs(census), census.commands * command_cost_ms};
}

}  // namespace kelvor::bench
