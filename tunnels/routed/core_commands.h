// The exact command lines the routed managers' core runs. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_

#include <cstdint>
#include <string>

// The line handed to cmd.exe for `command`: "cmd.exe /C " and the command,
// nothing added.
std::string HiddenCommandLine(const std::string& command);

// Exit code 0 when 127.0.0.1:port is in the listening state.
std::string PortListeningCommand(int32_t port);

inline constexpr char kFlushDnsCommand[] = "ipconfig /flushdns >nul 2>&1";

// hysteria2.exe started as a client of its configuration file, both paths
// in double quotes.
std::string Hysteria2CommandLine(const std::string& engine_exe, const std::string& config_path);

#endif  // KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_
