#include "hidden_command_text.h"

std::string HiddenCommandLine(const std::string& command) { return "cmd.exe /C " + command; }

std::string PortListeningCommand(int32_t port) {
  return "netstat -an | findstr \"127.0.0.1:" + std::to_string(port) +
         "\" | findstr LISTENING >nul 2>&1";
}
