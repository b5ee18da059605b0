// The engine's command line and the test that decides whether its
// configuration path needs an ASCII form. No windows.h here.
#ifndef KELVOR_PLUGIN_ENGINE_COMMAND_LINE_H_
#define KELVOR_PLUGIN_ENGINE_COMMAND_LINE_H_

#include <string>

namespace vpn_plugin {

// "\"ENGINE\" --config \"CONFIG\"", both paths as they are (a Windows path
// holds no double quote).
std::string EngineCommandLine(const std::string& engine_path, const std::string& config_path);

// A byte of 0x80 or above: the engine may not open such a path.
bool HasNonAsciiByte(const std::string& text);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_ENGINE_COMMAND_LINE_H_
