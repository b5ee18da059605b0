// The map sent on "home_gateway_channel/status". No windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_STATUS_EVENT_H_
#define KELVOR_GATEWAY_GATEWAY_STATUS_EVENT_H_

#include <optional>
#include <string>
#include <vector>

#include <flutter/encodable_value.h>

#include "status_text.h"

// "state", "peers" (maps of "publicKey" and "lastHandshakeEpoch") and
// "network" only when there is one.
flutter::EncodableValue GatewayStatusEvent(const std::string& state,
                                           const std::vector<PeerStatus>& peers,
                                           const std::optional<NetworkStatus>& network);

#endif  // KELVOR_GATEWAY_GATEWAY_STATUS_EVENT_H_
