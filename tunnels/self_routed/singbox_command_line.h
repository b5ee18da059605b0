// The one command line KELVOR starts sing-box with. No windows.h here.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_COMMAND_LINE_H_
#define KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_COMMAND_LINE_H_

#include <string>

// "ENGINE" run -c "CONFIG" -D "DIR", each path in double quotes. The paths
// are the program's own (install and data folders), never outside input.
std::string SingBoxCommandLine(const std::string& engine_exe, const std::string& config_path,
                               const std::string& data_dir);

#endif  // KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_COMMAND_LINE_H_
