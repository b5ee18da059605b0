// The exact command lines the routed managers' core runs beside the shared
// ones. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_

#include <string>

#include "hidden_command_text.h"

// hysteria2.exe started as a client of its configuration file, both paths
// in double quotes.
std::string Hysteria2CommandLine(const std::string& engine_exe, const std::string& config_path);

#endif  // KELVOR_TUNNELS_ROUTED_CORE_COMMANDS_H_
