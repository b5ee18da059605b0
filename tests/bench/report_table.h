// The benchmark's printed tables.
#pragma once

#include <string>

#include "bench_result.h"

namespace kelvor::bench {

// Row labels and lines, also read back by the smoke test.
inline constexpr char kStartReplyLabel[] = "start reply";
inline constexpr char kStartConnectedLabel[] = "start -> CONNECTED";
inline constexpr char kStopDisconnectedLabel[] = "stop -> DISCONNECTED";
inline constexpr char kNoDifferenceLine[] = "recorded vs prescribed: no difference";
inline constexpr char kDifferencePrefix[] = "recorded vs prescribed: ";
inline constexpr char kGrowthPrefix[] = "growth per cycle: ";
inline constexpr char kCompletedLine[] = "benchmark completed";

std::string FormatReport(const BenchResult& result);

}  // namespace kelvor::bench
