/*
 * Sends each log text, behind the plug-in's console prefix, through WriteConsoleLine to standard
 * output.
 */
#include "trust_tunnel_log.h"

#include <cstdio>

#include "console_line.h"

namespace vpn_plugin {

void Log(const std::string& text) { WriteConsoleLine(stdout, kConsolePrefix + text); }

}  // namespace vpn_plugin
