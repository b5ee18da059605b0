// The cost of one hidden "cmd.exe /C tool" command, measured the way KELVOR
// runs its commands: the same launcher, the system folder's cmd.exe, the
// fake tools first on PATH, recording on. And the cost of one Windows tool
// started directly and waited for, as the gateway runs netsh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvor::bench {

// The fastest run bounds one command's cost from below; the others show
// how far a run may take longer on this machine now.
struct CommandCost {
  int runs = 0;
  double min_ms = 0;
  double median_ms = 0;
  double max_ms = 0;
};

// The command timed: one that the teardown of a connection runs.
inline constexpr char kCalibrationCommand[] =
    "route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1";

// Runs the command `runs` times after one untimed run, from
// `working_folder` (KELVOR's own), each run waited for before the next.
// Empty with `error` set when a run fails or does not reach the fake tool.
std::optional<CommandCost> MeasureCommandCost(const std::filesystem::path& tools,
                                              const std::filesystem::path& records,
                                              const std::filesystem::path& working_folder,
                                              int runs, std::string& error);

// The tool timed directly: the fake netsh with a firewall query, which
// records and exits as the gateway's rule commands do.
inline constexpr char kDirectCalibrationTool[] = "netsh";
inline constexpr char kDirectCalibrationArguments[] = "advfirewall firewall show rule name=\"KELVOR bench\"";

// The same for `netsh_exe` (a copy of the fake netsh) started directly.
std::optional<CommandCost> MeasureDirectRunCost(const std::filesystem::path& netsh_exe,
                                                const std::filesystem::path& tools,
                                                const std::filesystem::path& records,
                                                const std::filesystem::path& working_folder,
                                                int runs, std::string& error);

}  // namespace kelvor::bench
