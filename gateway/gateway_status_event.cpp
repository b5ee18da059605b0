/*
 * Builds the status event map: a state, one map per peer with its key and last handshake time, and
 * a network map only when network data is present.
 */
#include "gateway_status_event.h"

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

}  // namespace

EncodableValue GatewayStatusEvent(const std::string& state, const std::vector<PeerStatus>& peers,
                                  const std::optional<NetworkStatus>& network) {
  EncodableList peer_list;
  for (const PeerStatus& peer : peers) {
    // The handshake time is cast to int64_t so it always travels as a 64-bit integer through the
    // standard codec.
    peer_list.push_back(EncodableValue(EncodableMap{
        {Text("publicKey"), EncodableValue(peer.publicKey)},
        {Text("lastHandshakeEpoch"), EncodableValue(static_cast<int64_t>(peer.lastHandshakeEpoch))},
    }));
  }
  EncodableMap event{{Text("state"), EncodableValue(state)},
                     {Text("peers"), EncodableValue(std::move(peer_list))}};
  // Without network data the "network" key is absent, not null.
  if (network) {
    event[Text("network")] = EncodableValue(EncodableMap{
        {Text("routerWanIp"), EncodableValue(network->routerWanIp)},
        {Text("cgnat"), EncodableValue(network->cgnat)},
        {Text("upnpMapped"), EncodableValue(network->upnpMapped)},
        {Text("checked"), EncodableValue(network->checked)},
        {Text("note"), EncodableValue(network->note)},
    });
  }
  return EncodableValue(std::move(event));
}
