// The exact command lines of the hidden command runner and the probes that
// every manager shares. No windows.h here.
#ifndef KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_
#define KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>

// The line handed to cmd.exe for `command`: "cmd.exe /C " and the command,
// nothing added.
std::string HiddenCommandLine(const std::string& command);

// cmd.exe expands %NAME% even between double quotes, so a path that holds
// "%" (an install folder named "w%USERPROFILE%x") would reach the tool
// altered: a firewall rule would then allow another program. A command that
// holds "%" and is one plain tool run with its output sent to nul is
// therefore started without cmd: `tool` is the program to find on PATH, as
// cmd would, and `command_line` the text it gets, unchanged.
struct DirectToolRun {
  std::string tool;          // "netsh"
  std::string command_line;  // "netsh advfirewall firewall add rule ... enable=yes"
  bool operator==(const DirectToolRun&) const = default;
};

// Empty when the command holds no "%", or needs cmd: a redirection other
// than the closing ">nul 2>&1", a pipe, "&", "^" or a parenthesis outside
// double quotes, or a first word that is not a bare tool name.
std::optional<DirectToolRun> DirectToolRunFor(const std::string& command);

// Exit code 0 when 127.0.0.1:port is in the listening state.
std::string PortListeningCommand(int32_t port);

inline constexpr char kFlushDnsCommand[] = "ipconfig /flushdns >nul 2>&1";

#endif  // KELVOR_APP_SHARED_HIDDEN_COMMAND_TEXT_H_
