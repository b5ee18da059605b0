/*
 * Formats a BenchResult as text. By default that is the Hysteria2 repetition table with its engine
 * rows, the difference lines, the calibration spreads and the connected-idle figures. When cycle
 * runs were recorded, one start/stop cycle table per run takes its place. Every figure gathered
 * across repetitions is reduced through Over and SpreadOf to a median, minimum and maximum. Each
 * stretch is reached through a selector function, so one row builder serves both repetition types.
 * The completed line closes every report.
 */
#include "report_table.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <vector>

#include "prescribed_counts.h"
#include "spread.h"

namespace kelvor::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

void Append(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // vsnprintf writes at most 511 characters plus the terminator, so a longer line is cut short,
  // never overrun.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  out += line;
}

template <typename T>
Spread Over(const std::vector<T>& items, const std::function<double(const T&)>& figure) {
  std::vector<double> values;
  for (const T& item : items) values.push_back(figure(item));
  return SpreadOf(values);
}

// A ratio against a floor of 0 means nothing: shown as "-".
std::string RatioText(const Spread& floor, double ratio) {
  char text[16];
  // Checked on the floor's minimum, so if any repetition's floor is 0 or less, every ratio column
  // shows "-".
  if (floor.min <= 0) return "-";
  std::snprintf(text, sizeof(text), "%.2f", ratio);
  return text;
}

// The hidden commands and the tools started directly, which the floor
// prices each at its own calibration.
int Runs(const CommandCensus& c) { return c.commands + c.direct_runs; }

template <typename R>
void AppendRow(std::string& out, const std::string& label, const std::vector<R>& reps,
               const std::function<const Stretch&(const R&)>& of) {
  // Each column is its own spread, and ratio() is taken per repetition, so the median ratio need
  // not equal the median time over the median floor.
  const Spread time = Over<R>(reps, [&](const R& r) { return of(r).time_ms; });
  const Spread floor = Over<R>(reps, [&](const R& r) { return of(r).floor.total_ms(); });
  const Spread ratio = Over<R>(reps, [&](const R& r) { return of(r).ratio(); });
  const Spread recorded = Over<R>(reps, [&](const R& r) { return double(Runs(of(r).recorded)); });
  // The prescribed runs and the fixed waits are printed from the first repetition alone; `reps`
  // must not be empty, since front() is read.
  const Stretch& first = of(reps.front());
  Append(out, "%-30s %9.1f %9.1f %9.1f %9.1f %6s %6s %6s %6d %6.0f %8.0f\n", label.c_str(), time.median, time.min,
         time.max, floor.median, RatioText(floor, ratio.median).c_str(), RatioText(floor, ratio.min).c_str(),
         RatioText(floor, ratio.max).c_str(), Runs(first.prescribed), recorded.median,
         first.floor.fixed_waits_ms);
}

// What an engine row's records are held against: every count when the
// engine runs the routed worker; else only the Windows tools and the engine
// launch, since the other engines' own steps are not prescribed here.
CommandCensus Compared(const CommandCensus& census, bool routed_steps) {
  // A routed engine is held to every count. The copy below keeps only commands, direct runs and
  // engine launch, and both sides pass through it. Probes and the other flags stay at their
  // defaults on both sides, so they always compare equal.
  if (routed_steps) return census;
  CommandCensus compared;
  compared.commands = census.commands;
  compared.direct_runs = census.direct_runs;
  compared.engine_launched = census.engine_launched;
  return compared;
}

using StretchOf = std::function<const Stretch&(const Repetition&)>;
using EngineStretchOf = std::function<const Stretch&(const EngineRepetition&)>;

void AppendDifferences(std::string& out, const BenchResult& r) {
  const std::vector<Repetition>& reps = r.repetitions;
  bool any = false;
  for (size_t i = 0; i < reps.size(); ++i) {
    const std::pair<const char*, const Stretch*> stretches[] = {
        {kStartReplyLabel, &reps[i].start_reply},
        {kStartConnectedLabel, &reps[i].start_to_connected},
        {kStopDisconnectedLabel, &reps[i].stop_to_disconnected}};
    for (const auto& [label, stretch] : stretches) {
      const std::vector<std::string> differences = CensusDifferences(stretch->prescribed, stretch->recorded);
      if (differences.empty()) continue;
      std::string joined;
      for (const std::string& d : differences) joined += (joined.empty() ? "" : "; ") + d;
      // One line per differing stretch, its texts joined by "; ", with repetitions numbered from
      // 1, e.g. "repetition 2, start -> CONNECTED: commands 19, prescribed 18" after the prefix.
      Append(out, "%srepetition %zu, %s: %s\n", kDifferencePrefix, i + 1, label, joined.c_str());
      any = true;
    }
  }
  for (const EngineRows& engine : r.engines) {
    for (size_t i = 0; i < engine.repetitions.size(); ++i) {
      const EngineRepetition& e = engine.repetitions[i];
      const std::pair<const std::string*, const Stretch*> stretches[] = {
          {&engine.start_label, &e.start_to_connected}, {&engine.stop_label, &e.stop_to_disconnected}};
      for (const auto& [label, stretch] : stretches) {
        const std::vector<std::string> differences =
            CensusDifferences(Compared(stretch->prescribed, engine.routed_steps),
                              Compared(stretch->recorded, engine.routed_steps));
        if (differences.empty()) continue;
        std::string joined;
        for (const std::string& d : differences) joined += (joined.empty() ? "" : "; ") + d;
        Append(out, "%s%s repetition %zu, %s: %s\n", kDifferencePrefix, engine.engine.c_str(), i + 1,
               label->c_str(), joined.c_str());
        any = true;
      }
    }
  }
  // The no-difference line appears only when no stretch of any repetition or engine differed.
  if (!any) Append(out, "%s\n", kNoDifferenceLine);
}

void AppendSpread(std::string& out, const char* label, const Spread& s, const char* unit) {
  Append(out, "%-38s %9.1f %s (median; min %.1f, max %.1f)\n", label, s.median, unit, s.min, s.max);
}

void AppendRepetitions(std::string& out, const BenchResult& r) {
  const std::vector<Repetition>& reps = r.repetitions;
  Append(out, "KELVOR Hysteria2 connection benchmark: TUN mode, no kill switch, fakes ready at once\n");
  Append(out, "each figure: median of %zu repetitions in one run, then min and max\n", reps.size());
  Append(out, "floor = prescribed waits + prescribed commands x the fastest of %d hidden commands\n",
         r.options.calibration_commands);
  Append(out, "        timed right before the stretch\n\n");
  Append(out, "%-30s %9s %9s %9s %9s %6s %6s %6s %6s %6s %8s\n", "", "time ms", "min", "max", "floor ms",
         "ratio", "min", "max", "presc", "rec", "waits ms");
  AppendRow<Repetition>(out, kStartReplyLabel, reps,
                        [](const Repetition& x) -> const Stretch& { return x.start_reply; });
  AppendRow<Repetition>(out, kStartConnectedLabel, reps,
                        [](const Repetition& x) -> const Stretch& { return x.start_to_connected; });
  AppendRow<Repetition>(out, kStopDisconnectedLabel, reps,
                        [](const Repetition& x) -> const Stretch& { return x.stop_to_disconnected; });
  for (const EngineRows& engine : r.engines) {
    // An engine without repetitions gets no rows, so AppendRow never reads front() of an empty
    // list.
    if (engine.repetitions.empty()) continue;
    AppendRow<EngineRepetition>(out, engine.engine + " " + engine.start_label, engine.repetitions,
                                [](const EngineRepetition& x) -> const Stretch& { return x.start_to_connected; });
    AppendRow<EngineRepetition>(out, engine.engine + " " + engine.stop_label, engine.repetitions,
                                [](const EngineRepetition& x) -> const Stretch& { return x.stop_to_disconnected; });
  }
  Append(out, "  presc = commands the code path is meant to run; rec = commands the records show\n");
  Append(out, "        (hidden cmd.exe commands, and Windows tools started directly, each priced by its own\n"
              "        calibration)\n");
  if (!r.engines.empty()) {
    Append(out, "  other engines: after Hysteria2's repetitions, %zu each; their floors are their own pauses and\n"
           "  commands\n",
           reps.size());
  }
  AppendDifferences(out, r);
  // The calibration for the start comes from each repetition's start-reply stretch, and the one
  // for the stop from its stop stretch, each as its fastest command.
  AppendSpread(out, "one hidden command before the start:",
               Over<Repetition>(reps, [](const Repetition& x) { return x.start_reply.cost.min_ms; }), "ms");
  AppendSpread(out, "one hidden command before the stop:",
               Over<Repetition>(reps, [](const Repetition& x) { return x.stop_to_disconnected.cost.min_ms; }),
               "ms");
  Append(out, "\n");

  // Ticks are counted per repetition; only their median is shown.
  Append(out, "connected idle:          %d s each, %.0f status ticks (median)\n", r.options.idle_seconds,
         Over<Repetition>(reps, [](const Repetition& x) { return double(x.idle.ticks); }).median);
  const Spread cpu = Over<Repetition>(reps, [](const Repetition& x) { return x.idle.cpu_ms; });
  AppendSpread(out, "KELVOR.exe CPU time (Linux's count):", cpu, "ms");
  // CPU ms over idle seconds × 1000, times 100 for a percentage, gives the × 10: 300 ms over 30 s
  // prints 1.00 %. An idle length of 0 prints 0.
  Append(out, "  %.2f %% of one core (median)\n",
         r.options.idle_seconds > 0 ? cpu.median / (r.options.idle_seconds * 10.0) : 0.0);
  // Threads, handles and working set are read at the end of each idle, not averaged over it.
  AppendSpread(out, "KELVOR.exe threads:", Over<Repetition>(reps, [](const Repetition& x) {
                 return double(x.idle.at_end.threads);
               }),
               "");
  AppendSpread(out, "KELVOR.exe handles:", Over<Repetition>(reps, [](const Repetition& x) {
                 return double(x.idle.at_end.handles);
               }),
               "");
  AppendSpread(out, "KELVOR.exe working set (resident):", Over<Repetition>(reps, [](const Repetition& x) {
                 return x.idle.at_end.working_set / kMiB;
               }),
               "MiB");
}

void AppendCycleRun(std::string& out, const CycleRun& run) {
  Append(out, "KELVOR %s start/stop cycles: %zu in one run, fakes ready at once\n\n", run.engine.c_str(),
         run.cycles.size());
  Append(out, "%6s %11s %9s %8s %8s %14s %9s\n", "cycle", "connect ms", "stop ms", "threads", "handles",
         "working set KiB", "processes");
  const Usage& b = run.before;
  // Row 0 is the usage before the first cycle, so it has no connect or stop time.
  Append(out, "%6d %11s %9s %8d %8d %14.0f %9d\n", 0, "-", "-", b.threads, b.handles, b.working_set / 1024.0,
         b.processes);
  // The per-cycle figures are gathered in cycle order, which the growth slopes below depend on.
  std::vector<double> threads, handles, working_set, processes, connect, stop;
  for (size_t i = 0; i < run.cycles.size(); ++i) {
    const Cycle& c = run.cycles[i];
    Append(out, "%6zu %11.1f %9.1f %8d %8d %14.0f %9d\n", i + 1, c.connect_ms, c.stop_ms, c.after.threads,
           c.after.handles, c.after.working_set / 1024.0, c.after.processes);
    threads.push_back(c.after.threads);
    handles.push_back(c.after.handles);
    working_set.push_back(c.after.working_set / 1024.0);
    processes.push_back(c.after.processes);
    connect.push_back(c.connect_ms);
    stop.push_back(c.stop_ms);
  }
  Append(out, "\n");
  AppendSpread(out, (run.start_label + ":").c_str(), SpreadOf(connect), "ms");
  AppendSpread(out, (run.stop_label + ":").c_str(), SpreadOf(stop), "ms");
  // Each slope is fitted over the per-cycle figures only, leaving out the row-0 usage. A threads
  // slope of +1.000 means one more thread after each cycle.
  Append(out,
         "%sthreads %+.3f, handles %+.3f, working set %+.1f KiB, processes %+.3f (least squares over cycles "
         "1..%zu)\n",
         kGrowthPrefix, GrowthPerStep(threads), GrowthPerStep(handles), GrowthPerStep(working_set),
         GrowthPerStep(processes), run.cycles.size());
}

}  // namespace

std::string FormatReport(const BenchResult& r) {
  std::string out;
  // Cycle runs replace the repetition report entirely; the two never appear together.
  if (r.cycle_runs.empty()) {
    AppendRepetitions(out, r);
  } else {
    for (size_t i = 0; i < r.cycle_runs.size(); ++i) {
      // A blank line separates consecutive cycle tables.
      if (i > 0) Append(out, "\n");
      AppendCycleRun(out, r.cycle_runs[i]);
    }
  }
  Append(out, "%s\n", kCompletedLine);
  return out;
}

}  // namespace kelvor::bench
