// Reading the daemon's GET "/status" body by substring search, and the
// Base64 and hexadecimal forms that tie its peers to the configured ones.
// No JSON parser: these never fail, whatever the text holds. No windows.h.
#ifndef KELVOR_GATEWAY_STATUS_TEXT_H_
#define KELVOR_GATEWAY_STATUS_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway_peer.h"

// The bytes after the first "KEY":" up to the next double quote; "" when
// either is missing. Nothing is unescaped.
std::string ExtractJsonString(const std::string& text, const std::string& key);
// True only when the first "KEY": is followed at once by "true".
bool ExtractJsonBool(const std::string& text, const std::string& key);

// Standard Base64; "=" ends it, bytes outside the alphabet are skipped.
std::string Base64Decode(const std::string& text);
// Two lower-case hexadecimal digits per byte.
std::string HexEncode(const std::string& bytes);

struct PeerStatus {
  std::string publicKey;
  int64_t lastHandshakeEpoch = 0;
};

struct NetworkStatus {
  std::string routerWanIp;
  bool cgnat = false;
  bool upnpMapped = false;
  bool checked = false;
  std::string note;
};

// The configured peers the body names by "publicKeyHex", in the body's
// order, each with the first "lastHandshakeSec" after its hex text.
std::vector<PeerStatus> MatchPeerStatus(const std::string& body,
                                        const std::vector<GatewayPeer>& peers);

// The network fields when the body holds "network" in quotes.
std::optional<NetworkStatus> ReadNetworkStatus(const std::string& body);

#endif  // KELVOR_GATEWAY_STATUS_TEXT_H_
