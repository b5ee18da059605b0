// The plug-in's console lines: "KELVOR TrustTunnel: " and the text, on
// standard output.
#ifndef KELVOR_PLUGIN_TRUST_TUNNEL_LOG_H_
#define KELVOR_PLUGIN_TRUST_TUNNEL_LOG_H_

#include <string>

namespace vpn_plugin {

inline constexpr char kConsolePrefix[] = "KELVOR TrustTunnel: ";

void Log(const std::string& text);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_TRUST_TUNNEL_LOG_H_
