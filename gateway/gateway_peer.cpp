/*
 * Keeps a peer list keyed by public key: adding changes the range of the first matching peer or
 * appends one, and removing drops every match.
 */
#include "gateway_peer.h"

#include <algorithm>

void AddOrUpdatePeer(std::vector<GatewayPeer>& peers, const std::string& publicKey,
                     const std::string& allowedIp) {
  for (GatewayPeer& peer : peers) {
    if (peer.publicKey == publicKey) {
      peer.allowedIp = allowedIp;
      return;
    }
  }
  peers.push_back({publicKey, allowedIp});
}

void RemovePeer(std::vector<GatewayPeer>& peers, const std::string& publicKey) {
  std::erase_if(peers, [&](const GatewayPeer& peer) { return peer.publicKey == publicKey; });
}
