// The benchmark's command line: how long to idle while connected and how
// many hidden commands to time for the cost of one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvor::bench {

struct BenchOptions {
  int idle_seconds = 60;
  int calibration_commands = 20;
};

// Reads "--idle-seconds N" and "--commands N" (also "--name=N"). Empty
// with `error` set on an unknown option, a missing value or a value that
// is not a whole number in range.
std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& arguments,
                                              std::string& error);

inline constexpr char kBenchUsage[] =
    "usage: kelvor_bench.exe [--idle-seconds N] [--commands N]\n"
    "  --idle-seconds N  connected idle time whose CPU use is measured (1..3600, default 60)\n"
    "  --commands N      hidden cmd.exe runs timed for the cost of one (1..1000, default 20)\n";

}  // namespace kelvor::bench
