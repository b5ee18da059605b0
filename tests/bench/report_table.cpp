#include "report_table.h"

#include <cstdarg>
#include <cstdio>

namespace kelvor::bench {
namespace {

void Append(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  out += line;
}

void AppendRow(std::string& out, const char* label, const Stretch& s) {
  Append(out, "%-22s %9.1f %9.1f %7.2f %9d %6d %9.0f %9.1f\n", label, s.time_ms, s.floor.total_ms(),
         s.ratio(), s.census.commands, s.census.tool_runs, s.floor.fixed_waits_ms,
         s.census.commands > 0 ? (s.time_ms - s.floor.fixed_waits_ms) / s.census.commands : 0.0);
}

}  // namespace

std::string FormatReport(const BenchResult& r) {
  std::string out;
  Append(out, "KELVOR Hysteria2 connection benchmark: TUN mode, no kill switch, fakes ready at once\n");
  Append(out, "one hidden cmd.exe /C command: %.1f ms (mean of %d; min %.1f, max %.1f)\n\n",
         r.command_cost.mean_ms, r.command_cost.runs, r.command_cost.min_ms, r.command_cost.max_ms);
  Append(out, "%-22s %9s %9s %7s %9s %6s %9s %9s\n", "", "time ms", "floor ms", "ratio", "commands",
         "tools", "waits ms", "ms/cmd");
  AppendRow(out, kStartReplyLabel, r.start_reply);
  AppendRow(out, kStartConnectedLabel, r.start_to_connected);
  AppendRow(out, kStopDisconnectedLabel, r.stop_to_disconnected);
  Append(out, "  floor = waits + commands x %.1f ms; ms/cmd = (time - waits) / commands\n\n",
         r.command_cost.mean_ms);
  const double core_share = r.idle.seconds > 0 ? r.idle.cpu_ms / (r.idle.seconds * 10.0) : 0;
  Append(out, "connected idle:          %d s, %d status ticks\n", r.idle.seconds, r.idle.ticks);
  Append(out, "KELVOR.exe CPU time:     %.1f ms (%.2f %% of one core)\n", r.idle.cpu_ms, core_share);
  Append(out, "KELVOR.exe threads:      %d\n", r.idle.threads);
  Append(out, "KELVOR.exe peak working set: %.1f MiB\n",
         static_cast<double>(r.idle.peak_working_set) / (1024.0 * 1024.0));
  Append(out, "%s\n", kCompletedLine);
  return out;
}

}  // namespace kelvor::bench
