// The texts the daemon reads: its configuration file "kelgw_daemon.json"
// and the bodies of POST "/peers" and "/socks". JSON is written by
// concatenation, byte for byte. No windows.h here.
#ifndef KELVOR_GATEWAY_DAEMON_CONFIG_H_
#define KELVOR_GATEWAY_DAEMON_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "gateway_peer.h"

// Tab, line feed, carriage return, double quote and backslash escaped; every
// other byte as it is.
std::string EscapeJsonString(const std::string& text);

// The peer objects joined by ",", as the file and POST "/peers" hold them.
std::string PeerObjectsJson(const std::vector<GatewayPeer>& peers);

// The whole configuration on one line, without a line end.
std::string DaemonConfigText(const std::string& privateKey, int32_t listenPort,
                             int32_t controlPort, const std::string& peerObjects);

// {"peers":[...]}
std::string PeersBody(const std::string& peerObjects);
// {"socks5":"ADDRESS"}
std::string SocksBody(const std::string& address);

#endif  // KELVOR_GATEWAY_DAEMON_CONFIG_H_
