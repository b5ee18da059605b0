// The gateway's peers and the list operations of "addPeer" and
// "removePeer". No windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_PEER_H_
#define KELVOR_GATEWAY_GATEWAY_PEER_H_

#include <string>
#include <vector>

struct GatewayPeer {
  // 44 characters of Base64 text.
  std::string publicKey;
  // IPv4 in CIDR form.
  std::string allowedIp;
};

// The first peer with this key (byte for byte) gets the range; without one
// the peer is appended.
void AddOrUpdatePeer(std::vector<GatewayPeer>& peers, const std::string& publicKey,
                     const std::string& allowedIp);

// Every peer with this key goes; the others keep their order.
void RemovePeer(std::vector<GatewayPeer>& peers, const std::string& publicKey);

#endif  // KELVOR_GATEWAY_GATEWAY_PEER_H_
