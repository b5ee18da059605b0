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
// before it; `recorded` is what the fakes' records show it ran. A stretch
// that starts Windows tools directly has their cost in `direct_cost`.
struct Stretch {
  double time_ms = 0;
  CommandCensus recorded;
  CommandCensus prescribed;
  CommandCost cost;
  CommandCost direct_cost;
  Floor floor;
  double ratio() const { return floor.total_ms() > 0 ? time_ms / floor.total_ms() : 0; }
};

// What Linux and the system's tables count for KELVOR.exe at one moment.
struct Usage {
  int threads = 0;             // Windows threads (Toolhelp)
  int handles = 0;             // the system handle table's entries of the process
  std::int64_t working_set = 0;  // Linux resident set, bytes
  double cpu_ms = 0;           // Linux user + system time so far
  int processes = 0;           // every process of the benchmark's Wine server (Toolhelp)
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
  // The rows' labels, e.g. "start -> CONNECTED" and "stop -> DISCONNECTED".
  std::string start_label;
  std::string stop_label;
  std::vector<EngineRepetition> repetitions;
  // The engine runs the routed worker's steps, each of them prescribed (the
  // probes, tun2socks, the adapter's address): every count is compared, as
  // for Hysteria2. Otherwise only the Windows tools and the engine launch.
  bool routed_steps = false;
};

// One start/stop cycle of the cycle mode, and the usage after its stop.
struct Cycle {
  double connect_ms = 0;
  double stop_ms = 0;
  Usage after;
};

// The cycles of one row, and the usage before its first start.
struct CycleRun {
  std::string engine;
  std::string start_label;
  std::string stop_label;
  Usage before;
  std::vector<Cycle> cycles;
};

struct BenchResult {
  BenchOptions options;
  std::vector<Repetition> repetitions;
  std::vector<EngineRows> engines;
  std::vector<CycleRun> cycle_runs;
};

}  // namespace kelvor::bench
