#include "command_runner.h"

#include <windows.h>

#include "child_process.h"
#include "hidden_command_text.h"
#include "text_conversion.h"

namespace {

std::optional<LaunchedChild> LaunchCmd(const std::wstring& cmd_exe, const std::string& command,
                                       bool capture_output) {
  ChildLaunch launch = ChildLaunch::FromUtf8(std::string(), HiddenCommandLine(command));
  launch.application = cmd_exe;
  launch.capture_output = capture_output;
  return LaunchHiddenChild(launch);
}

// The tool as cmd would find it on PATH; empty when it is not there.
std::wstring ToolOnPath(const std::string& tool) {
  const DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_size == 0) return std::wstring();
  std::wstring path(path_size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), path_size));
  const std::wstring name = Utf8ToWide(tool);
  wchar_t found[MAX_PATH * 2];
  const DWORD length = SearchPathW(path.c_str(), name.c_str(), L".exe", MAX_PATH * 2, found, nullptr);
  if (length == 0 || length >= MAX_PATH * 2) return std::wstring();
  return std::wstring(found, length);
}

// The tool started by itself with its output read and dropped, as ">nul
// 2>&1" would; -1 when it cannot be started.
int32_t RunToolDirectly(const DirectToolRun& run) {
  ChildLaunch launch = ChildLaunch::FromUtf8(std::string(), run.command_line);
  launch.application = ToolOnPath(run.tool);
  launch.capture_output = true;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch);
  if (!child) return -1;
  ReadPipeToEnd(child->output.get());
  child->output.reset();
  child->process.Wait(INFINITE);
  return static_cast<int32_t>(child->process.ExitCode().value_or(0));
}

}  // namespace

// The system folder's cmd.exe by full path: a cmd.exe planted beside
// KELVOR.exe or in the current folder would otherwise run elevated.
int32_t RunHiddenCommand(const std::string& command) {
  return RunHiddenCommandWith(SystemCmdPath(), command);
}

std::string RunHiddenCommandCapture(const std::string& command) {
  return RunHiddenCommandCaptureWith(SystemCmdPath(), command);
}

int32_t RunHiddenCommandWith(const std::wstring& cmd_exe, const std::string& command) {
  if (const std::optional<DirectToolRun> direct = DirectToolRunFor(command)) {
    return RunToolDirectly(*direct);
  }
  std::optional<LaunchedChild> child = LaunchCmd(cmd_exe, command, false);
  if (!child) return -1;
  child->process.Wait(INFINITE);
  return static_cast<int32_t>(child->process.ExitCode().value_or(0));
}

std::string RunHiddenCommandCaptureWith(const std::wstring& cmd_exe, const std::string& command) {
  std::optional<LaunchedChild> child = LaunchCmd(cmd_exe, command, true);
  if (!child) return std::string();
  std::string output;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(child->output.get(), buffer, sizeof(buffer) - 1, &read, nullptr) && read > 0) {
    buffer[read] = '\0';
    output.append(buffer);  // a zero byte inside the output ends this chunk
  }
  child->output.reset();
  child->process.Wait(INFINITE);
  return output;
}
