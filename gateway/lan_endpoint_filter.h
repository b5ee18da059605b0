// Which of the PC's IPv4 addresses the user interface offers peers as the
// gateway's LAN endpoint. No windows.h here.
#ifndef KELVOR_GATEWAY_LAN_ENDPOINT_FILTER_H_
#define KELVOR_GATEWAY_LAN_ENDPOINT_FILTER_H_

#include <cstdint>
#include <optional>
#include <string>

// "ADDRESS:PORT", or nothing for a link-local (169.254) address or one of
// the 10.77. range the tunnels use.
std::optional<std::string> LanEndpointFor(const std::string& address, int32_t listenPort);

#endif  // KELVOR_GATEWAY_LAN_ENDPOINT_FILTER_H_
