// How the gateway starts, waits for and ends its children (the daemon,
// netsh, the exit clients), finds its executables, writes its log lines and
// lists the PC's LAN endpoints. Every child goes through the shared
// launcher, so it inherits only the handles of its own launch.
#ifndef KELVOR_GATEWAY_GATEWAY_PROCESSES_H_
#define KELVOR_GATEWAY_GATEWAY_PROCESSES_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

// netsh gets this long before it is ended.
inline constexpr DWORD kNetshBoundMs = 60000;
// The daemon's key command gets this long before it is ended.
inline constexpr DWORD kKeyCommandBoundMs = 15000;
// The exit code a child had not given when its bound passed.
inline constexpr int32_t kStillActiveCode = 259;

// The message in the native log under "HomeGateway".
void GatewayLog(const std::string& message);

// KELVOR.exe's folder, "\" and the name, when something of that name is
// there; "" otherwise.
std::string FindBinary(const std::string& name);

// netsh beside KELVOR.exe when one is there (where a command started without
// a path finds it first), else the system folder's; never one from the
// current folder or PATH.
std::string NetshPath();

// Ends the child with exit code 0, waits up to kGatewayKillWaitMs and lets go of it.
// Nothing happens without a child.
void KillProcess(ChildProcess& process);

// Runs the program hidden, without standard handles, and waits up to
// `bound_ms`. Its exit code; 1 when that cannot be read; kStillActiveCode
// when the bound passed (the child is then ended); -1 when it cannot be
// started (logged with the command line).
int32_t RunHiddenWait(const std::string& application, const std::string& command_line,
                      DWORD bound_ms = kNetshBoundMs);

// Starts the program hidden, without standard handles, and returns at once.
// Empty, and logged, when it cannot be started.
ChildProcess LaunchHidden(const std::string& application, const std::string& command_line);

// The same with standard output and error appended to the private log file
// at `log_path`; without the file the child starts with no redirection.
ChildProcess LaunchWithLog(const std::string& application, const std::string& command_line,
                           const std::string& log_path);

// The PC's up, non-loopback IPv4 addresses as "ADDRESS:PORT", in the order
// the system reports them, without link-local and tunnel addresses.
std::vector<std::string> ListLanEndpoints(int32_t listenPort);

#endif  // KELVOR_GATEWAY_GATEWAY_PROCESSES_H_
