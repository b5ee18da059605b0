/*
 * Builds the engine's quoted command line and tells whether a path holds any byte of 0x80 or
 * above.
 */
#include "engine_command_line.h"

#include <algorithm>

namespace vpn_plugin {

std::string EngineCommandLine(const std::string& engine_path, const std::string& config_path) {
  return "\"" + engine_path + "\" --config \"" + config_path + "\"";
}

bool HasNonAsciiByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace vpn_plugin
