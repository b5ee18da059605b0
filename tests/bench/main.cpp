// Times a Hysteria2 connection of KELVOR.exe under Wine with the fake engine
// and tools, against the floor its code path cannot go below, and what a
// connected KELVOR costs while it only ticks.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench_options.h"
#include "connection_bench.h"
#include "report_table.h"

int main(int argc, char** argv) {
  using namespace kelvor::bench;
  std::string error;
  const std::optional<BenchOptions> options =
      ParseBenchOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "kelvor_bench: %s\n%s", error.c_str(), kBenchUsage);
    return 2;
  }
  try {
    const BenchResult result = RunConnectionBench(*options);
    std::fputs(FormatReport(result).c_str(), stdout);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kelvor_bench: %s\n", failure.what());
    return 1;
  }
}
