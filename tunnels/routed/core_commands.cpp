/*
 * Builds the hysteria2 client command line from the engine and configuration paths.
 */
#include "core_commands.h"

std::string Hysteria2CommandLine(const std::string& engine_exe, const std::string& config_path) {
  return "\"" + engine_exe + "\" client -c \"" + config_path + "\"";
}
