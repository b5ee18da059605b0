// The floor of a timed stretch: the time it cannot take less than. Its
// fixed pauses, as the code path sleeps them, plus its hidden commands at
// the measured cost of one.
#pragma once

#include "command_census.h"

namespace kelvor::bench {

// The pauses of the Hysteria2 start worker and its TUN set-up, as
// tunnels/routed/hysteria2_manager.cpp, tun2socks.cpp and routes.cpp sleep
// them. Stop and the "start" handler sleep nowhere: their engine waits end
// as soon as the process has gone.
inline constexpr double kLaunchPauseMs = 1500;
inline constexpr double kPortTryPauseMs = 300;
inline constexpr double kEarlyExitPauseMs = 500;
inline constexpr double kAdapterProbePauseMs = 200;
inline constexpr double kBeforeAddressPauseMs = 500;
inline constexpr double kAfterAddressPauseMs = 300;

// The pauses that the steps seen in `census` imply. A probe loop pauses
// after every try but the last, which found the port or the adapter: a
// lower bound when the loop gave up instead.
double FixedWaitsMs(const CommandCensus& census);

struct Floor {
  double fixed_waits_ms = 0;
  double commands_ms = 0;
  double total_ms() const { return fixed_waits_ms + commands_ms; }
};

Floor FloorOf(const CommandCensus& census, double command_cost_ms);

}  // namespace kelvor::bench
