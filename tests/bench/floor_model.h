// The floor of a timed stretch: the time it cannot take less than. Its
// fixed pauses, the very figures the code path sleeps, plus its hidden commands at
// the measured cost of one.
#pragma once

#include "command_census.h"
#include "connection_pauses.h"

namespace kelvor::bench {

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
