// The benchmark's command line: how long to idle while connected and how
// many hidden commands to time for the cost of one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine_floors.h"

namespace kelvor::bench {

struct BenchOptions {
  int idle_seconds = 20;
  int calibration_commands = 10;
  int repetitions = 3;
  // Cycle mode when above 0: this many start/stop cycles, no idle.
  int cycles = 0;
  // The other engines timed after Hysteria2's repetitions, in the same run.
  // In the cycle mode, the rows that cycle one after the other.
  std::vector<std::string> engine_rows = KnownEngineRows();
  bool rows_given = false;
};

// The names "--rows" takes: the other engines', then Hysteria2's.
std::vector<std::string> KnownRowNames();

// What the cycle mode cycles: the rows given, else Hysteria2 alone.
std::vector<std::string> CycleRows(const BenchOptions& options);

// Reads "--idle-seconds N", "--commands N", "--repeat N", "--cycles N" and
// "--rows LIST" (also "--name=N"). Empty
// with `error` set on an unknown option, a missing value or a value that
// is not a whole number in range.
std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& arguments,
                                              std::string& error);

inline constexpr char kBenchUsage[] =
    "usage: kelvor_bench.exe [--idle-seconds N] [--commands N] [--repeat N] [--cycles N] [--rows LIST]\n"
    "  --idle-seconds N  connected idle time of each repetition whose CPU use is measured\n"
    "                    (1..3600, default 20)\n"
    "  --commands N      hidden cmd.exe runs timed right before each stretch; the fastest is\n"
    "                    the cost of one (1..1000, default 10)\n"
    "  --repeat N        start, idle and stop repetitions in one run (3..100, default 3)\n"
    "  --cycles N        instead: N start/stop cycles, with threads, handles and working set\n"
    "                    after each (1..10000)\n"
    "  --rows LIST       other engines timed after Hysteria2 in the same run, comma-separated:\n"
    "                    singbox, wireguard, openvpn, gateway, trusttunnel, naiveproxy, or none\n"
    "                    (default: all of them); with --cycles, the rows that cycle, hysteria2\n"
    "                    among them (default: hysteria2)\n";

}  // namespace kelvor::bench
