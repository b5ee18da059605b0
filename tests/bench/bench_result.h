// The figures of one benchmark run.
#pragma once

#include <cstddef>
#include <string>

#include "bench_options.h"
#include "command_census.h"
#include "command_cost.h"
#include "floor_model.h"

namespace kelvor::bench {

// A call and the moment it was done with: its reply, or the event it waits for.
struct Stretch {
  double time_ms = 0;
  CommandCensus census;
  Floor floor;
  double ratio() const { return floor.total_ms() > 0 ? time_ms / floor.total_ms() : 0; }
};

struct IdleUsage {
  int seconds = 0;
  int ticks = 0;           // "CONNECTED" ticks that arrived in the idle time
  double cpu_ms = 0;       // KELVOR.exe's kernel + user time spent in it
  int threads = 0;         // at its end
  std::size_t peak_working_set = 0;
};

struct BenchResult {
  BenchOptions options;
  CommandCost command_cost;
  Stretch start_reply;
  Stretch start_to_connected;
  Stretch stop_to_disconnected;
  IdleUsage idle;
};

}  // namespace kelvor::bench
