// The exact command lines of the hidden command runner and the probes that
// every manager shares. No windows.h here.
#ifndef KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_
#define KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_

#include <cstdint>
#include <string>

// The line handed to cmd.exe for `command`: "cmd.exe /C " and the command,
// nothing added.
std::string HiddenCommandLine(const std::string& command);

// Exit code 0 when 127.0.0.1:port is in the listening state.
std::string PortListeningCommand(int32_t port);

inline constexpr char kFlushDnsCommand[] = "ipconfig /flushdns >nul 2>&1";

#endif  // KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_
