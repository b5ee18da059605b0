// The figures of one benchmark run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_options.h"
#include "command_census.h"
#include "command_cost.h"
#include "floor_model.h"

namespace kelvor::bench {

// A call and the moment it was done with: its reply, or the event it waits
// for. Its floor is built from what the stretch is meant to run
// (`prescribed`) at the fastest command of the calibration timed right
// before it; `recorded` is what the fakes' records show it ran.
struct Stretch {
  double time_ms = 0;
  CommandCensus recorded;
  CommandCensus prescribed;
  CommandCost cost;
  Floor floor;
  double ratio() const { return floor.total_ms() > 0 ? time_ms / floor.total_ms() : 0; }
};

// What Linux and the system's tables count for KELVOR.exe at one moment.
struct Usage {
  int threads = 0;             // Windows threads (Toolhelp)
  int handles = 0;             // the system handle table's entries of the process
  std::int64_t working_set = 0;  // Linux resident set, bytes
  double cpu_ms = 0;           // Linux user + system time so far
};

struct IdleUsage {
  int seconds = 0;
  int ticks = 0;         // "CONNECTED" ticks that arrived in the idle time
  double cpu_ms = 0;     // Linux's count for KELVOR.exe's process over the idle time
  Usage at_end;
};

struct Repetition {
  Stretch start_reply;
  Stretch start_to_connected;
  Stretch stop_to_disconnected;
  IdleUsage idle;
};

// One start and stop of another engine, timed after Hysteria2's
// repetitions in the same KELVOR run.
struct EngineRepetition {
  Stretch start_to_connected;
  Stretch stop_to_disconnected;
};

struct EngineRows {
  std::string engine;  // as shown in the report, e.g. "sing-box"
  std::vector<EngineRepetition> repetitions;
};

// One start/stop cycle of the cycle mode, and the usage after its stop.
struct Cycle {
  double connect_ms = 0;
  double stop_ms = 0;
  Usage after;
};

struct BenchResult {
  BenchOptions options;
  std::vector<Repetition> repetitions;
  std::vector<EngineRows> engines;
  Usage before_first_start;
  std::vector<Cycle> cycles;
};

}  // namespace kelvor::bench
