/*
 * Writes the daemon's JSON texts by string concatenation. EscapeJsonString guards every string
 * taken from outside; numbers go in through std::to_string.
 */
#include "daemon_config.h"

std::string EscapeJsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // a"b becomes a\"b; any other byte, including other control characters, is copied as is.
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string PeerObjectsJson(const std::vector<GatewayPeer>& peers) {
  std::string out;
  for (const GatewayPeer& peer : peers) {
    // Two peers give {...},{...}. Each peer's single allowedIp is put into a one-element list.
    if (!out.empty()) out += ",";
    out += "{\"publicKey\":\"" + EscapeJsonString(peer.publicKey) + "\",\"allowedIps\":[\"" +
           EscapeJsonString(peer.allowedIp) + "\"]}";
  }
  return out;
}

std::string DaemonConfigText(const std::string& privateKey, int32_t listenPort,
                             int32_t controlPort, const std::string& peerObjects) {
  return "{\"privateKey\":\"" + EscapeJsonString(privateKey) + "\",\"listenPort\":" +
         std::to_string(listenPort) + ",\"socks5\":\"\",\"control\":\"127.0.0.1:" +
         std::to_string(controlPort) + "\",\"mtu\":1420,\"peers\":[" + peerObjects + "]}";
}

std::string PeersBody(const std::string& peerObjects) {
  return "{\"peers\":[" + peerObjects + "]}";
}

std::string SocksBody(const std::string& address) {
  // An empty address gives {"socks5":""}, which ClearExit sends.
  return "{\"socks5\":\"" + EscapeJsonString(address) + "\"}";
}
