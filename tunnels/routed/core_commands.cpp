#include "core_commands.h"

std::string HiddenCommandLine(const std::string& command) { return "cmd.exe /C " + command; }

std::string PortListeningCommand(int32_t port) {
  return "netstat -an | findstr \"127.0.0.1:" + std::to_string(port) +
         "\" | findstr LISTENING >nul 2>&1";
}

std::string Hysteria2CommandLine(const std::string& engine_exe, const std::string& config_path) {
  return "\"" + engine_exe + "\" client -c \"" + config_path + "\"";
}
