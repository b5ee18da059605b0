// Reading the gateway's channel arguments. No windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_ARGS_H_
#define KELVOR_GATEWAY_GATEWAY_ARGS_H_

#include <cstdint>
#include <optional>
#include <vector>

#include <flutter/encodable_value.h>

#include "gateway_peer.h"

// The map a call carries; an empty map when it has none or another value.
flutter::EncodableMap ArgumentMap(const flutter::EncodableValue* arguments);

// The number under `key` when it is a 32-bit or 64-bit integer; nothing
// when the key is missing or holds another type.
std::optional<int64_t> IntegerArg(const flutter::EncodableMap& args, const char* key);

// What a "peers" list of a start holds: every map element whose
// "publicKey" and "allowedIp" pass their checks, in order. A missing or
// non-list value gives none.
std::vector<GatewayPeer> StartPeers(const flutter::EncodableMap& args);

#endif  // KELVOR_GATEWAY_GATEWAY_ARGS_H_
