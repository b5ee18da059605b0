// The benchmark's printed table.
#pragma once

#include <string>

#include "bench_result.h"

namespace kelvor::bench {

// Row labels, also read back by the smoke test.
inline constexpr char kStartReplyLabel[] = "start reply";
inline constexpr char kStartConnectedLabel[] = "start -> CONNECTED";
inline constexpr char kStopDisconnectedLabel[] = "stop -> DISCONNECTED";
inline constexpr char kCompletedLine[] = "benchmark completed";

std::string FormatReport(const BenchResult& result);

}  // namespace kelvor::bench
