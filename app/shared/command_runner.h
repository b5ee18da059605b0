// Runs one Windows tool line through the system's cmd.exe, hidden, and waits
// for it. Every route, netsh, ipconfig, netstat and PowerShell command of the
// routed managers goes through here.
#ifndef KELVOR_APP_SHARED_COMMAND_RUNNER_H_
#define KELVOR_APP_SHARED_COMMAND_RUNNER_H_

#include <cstdint>
#include <string>

// "cmd.exe /C " + command, with no window. A command that holds "%" and is
// one plain tool run with its output sent to nul starts that tool from PATH
// directly instead, so that cmd cannot expand the text (DirectToolRunFor). Returns cmd.exe's exit code, or -1
// when the process cannot be started. Writes no log line.
int32_t RunHiddenCommand(const std::string& command);

// The same, returning everything the command wrote to standard output and
// standard error, in arrival order; "" when it cannot be started.
std::string RunHiddenCommandCapture(const std::string& command);

// The same two with the cmd.exe at `cmd_exe` (a full path); the two above
// use the system folder's.
int32_t RunHiddenCommandWith(const std::wstring& cmd_exe, const std::string& command);
std::string RunHiddenCommandCaptureWith(const std::wstring& cmd_exe, const std::string& command);

#endif  // KELVOR_APP_SHARED_COMMAND_RUNNER_H_
