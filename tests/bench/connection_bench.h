// One measured run: KELVOR.exe in a fresh install folder with the fake
// engine and tools, a hidden-command calibration, then start, connected
// idle and stop of a Hysteria2 connection.
#pragma once

#include "bench_result.h"

namespace kelvor::bench {

// Throws std::runtime_error naming the step that failed.
BenchResult RunConnectionBench(const BenchOptions& options);

}  // namespace kelvor::bench
