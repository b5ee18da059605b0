/*
 * Builds the engine's run command line, with the executable, config and data folder each wrapped
 * in double quotes.
 */
#include "singbox_command_line.h"

std::string SingBoxCommandLine(const std::string& engine_exe, const std::string& config_path,
                               const std::string& data_dir) {
  return "\"" + engine_exe + "\" run -c \"" + config_path + "\" -D \"" + data_dir + "\"";
}
