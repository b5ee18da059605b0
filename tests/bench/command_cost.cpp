#include "command_cost.h"

#include <windows.h>

#include <chrono>
#include <vector>

#include "child_process.h"
#include "kelvor/fake_records.h"
#include "spread.h"

namespace kelvor::bench {
namespace {

std::optional<std::wstring> Variable(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), needed));
  return value;
}

// Sets a variable of this process, which the launcher hands to its
// children, and puts the old value back on the way out.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name), before_(Variable(name)) {
    SetEnvironmentVariableW(name_, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, before_ ? before_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> before_;
};

// Wall time of one run, launch to exit; empty when it did not start.
std::optional<double> TimeOneRun(const std::wstring& application, const std::string& command_line,
                                 const std::wstring& working_folder) {
  const auto begin = std::chrono::steady_clock::now();
  ChildLaunch launch = ChildLaunch::FromUtf8(std::string(), command_line);
  launch.application = application;
  launch.working_folder = working_folder;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch);
  if (!child) return std::nullopt;
  child->process.Wait(INFINITE);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

// `runs` timed runs after one untimed one, each reaching the fake `tool`.
std::optional<CommandCost> MeasureRuns(const std::filesystem::path& tools, const std::filesystem::path& records,
                                       const std::filesystem::path& working_folder, const std::wstring& application,
                                       const std::string& command_line, const char* tool, int runs,
                                       std::string& error) {
  std::filesystem::create_directories(records);
  const std::wstring path = Variable(L"PATH").value_or(L"");
  const ScopedVariable tools_first(L"PATH", tools.wstring() + (path.empty() ? L"" : L";" + path));
  const ScopedVariable recording(L"KELVOR_FAKE_RECORDS", records.wstring());
  const std::string name = std::filesystem::path(application).filename().string();

  // The first run pays for loading what later runs find cached.
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    std::optional<double> ms = TimeOneRun(application, command_line, working_folder.wstring());
    if (!ms) {
      error = name + " did not start: " + std::to_string(GetLastError());
      return std::nullopt;
    }
    if (i > 0) times.push_back(*ms);
  }
  const size_t reached = fakes::RecordsOf(fakes::ReadRecords(records), tool).size();
  if (reached != static_cast<size_t>(runs) + 1) {
    error = std::string("the fake ") + tool + " ran " + std::to_string(reached) + " times for " +
            std::to_string(runs + 1) + " runs of " + name + ": is the tools folder first on PATH?";
    return std::nullopt;
  }
  const Spread spread = SpreadOf(times);
  return CommandCost{runs, spread.min, spread.median, spread.max};
}

}  // namespace

std::optional<CommandCost> MeasureCommandCost(const std::filesystem::path& tools,
                                              const std::filesystem::path& records,
                                              const std::filesystem::path& working_folder,
                                              int runs, std::string& error) {
  return MeasureRuns(tools, records, working_folder, SystemCmdPath(), std::string("cmd.exe /C ") + kCalibrationCommand,
                     "route", runs, error);
}

std::optional<CommandCost> MeasureDirectRunCost(const std::filesystem::path& netsh_exe,
                                                const std::filesystem::path& tools,
                                                const std::filesystem::path& records,
                                                const std::filesystem::path& working_folder,
                                                int runs, std::string& error) {
  return MeasureRuns(tools, records, working_folder, netsh_exe.wstring(),
                     "\"" + netsh_exe.string() + "\" " + kDirectCalibrationArguments, kDirectCalibrationTool, runs,
                     error);
}

}  // namespace kelvor::bench
