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

// Wall time of one command, launch to exit; empty when it did not start.
std::optional<double> TimeOneCommand(const std::wstring& cmd_exe, const std::wstring& working_folder) {
  const auto begin = std::chrono::steady_clock::now();
  ChildLaunch launch = ChildLaunch::FromUtf8(std::string(), std::string("cmd.exe /C ") + kCalibrationCommand);
  launch.application = cmd_exe;
  launch.working_folder = working_folder;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch);
  if (!child) return std::nullopt;
  child->process.Wait(INFINITE);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace

std::optional<CommandCost> MeasureCommandCost(const std::filesystem::path& tools,
                                              const std::filesystem::path& records,
                                              const std::filesystem::path& working_folder,
                                              int runs, std::string& error) {
  std::filesystem::create_directories(records);
  const std::wstring path = Variable(L"PATH").value_or(L"");
  const ScopedVariable tools_first(L"PATH", tools.wstring() + (path.empty() ? L"" : L";" + path));
  const ScopedVariable recording(L"KELVOR_FAKE_RECORDS", records.wstring());
  const std::wstring cmd_exe = SystemCmdPath();

  // The first run pays for loading what later runs find cached.
  if (!TimeOneCommand(cmd_exe, working_folder.wstring())) {
    error = "cmd.exe did not start: " + std::to_string(GetLastError());
    return std::nullopt;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::optional<double> ms = TimeOneCommand(cmd_exe, working_folder.wstring());
    if (!ms) {
      error = "cmd.exe did not start: " + std::to_string(GetLastError());
      return std::nullopt;
    }
    times.push_back(*ms);
  }
  const size_t reached = fakes::RecordsOf(fakes::ReadRecords(records), "route").size();
  if (reached != static_cast<size_t>(runs) + 1) {
    error = "the fake route ran " + std::to_string(reached) + " times for " + std::to_string(runs + 1) +
            " commands: is the tools folder first on PATH?";
    return std::nullopt;
  }
  const Spread spread = SpreadOf(times);
  return CommandCost{runs, spread.min, spread.median, spread.max};
}

}  // namespace kelvor::bench
