#include "command_runner.h"

#include <windows.h>

#include "child_process.h"
#include "hidden_command_text.h"

namespace {

std::optional<LaunchedChild> LaunchCmd(const std::wstring& cmd_exe, const std::string& command,
                                       bool capture_output) {
  ChildLaunch launch = ChildLaunch::FromUtf8(std::string(), HiddenCommandLine(command));
  launch.application = cmd_exe;
  launch.capture_output = capture_output;
  return LaunchHiddenChild(launch);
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
