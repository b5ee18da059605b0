/*
 * Reads values from channel call arguments, checking the type of each before use. Values of an
 * unexpected type give an empty map, no number or a skipped peer, never an error.
 */
#include "gateway_args.h"

#include "channel_args.h"
#include "gateway_validation.h"

flutter::EncodableMap ArgumentMap(const flutter::EncodableValue* arguments) {
  if (arguments == nullptr) return {};
  // Returns a copy of the map, so the result does not depend on the call's lifetime.
  if (const auto* map = std::get_if<flutter::EncodableMap>(arguments)) return *map;
  return {};
}

std::optional<int64_t> IntegerArg(const flutter::EncodableMap& args, const char* key) {
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return std::nullopt;
  // A 32-bit value is widened; the channel may send either width.
  if (const auto* value = std::get_if<int32_t>(&it->second)) return *value;
  if (const auto* value = std::get_if<int64_t>(&it->second)) return *value;
  return std::nullopt;
}

std::vector<GatewayPeer> StartPeers(const flutter::EncodableMap& args) {
  std::vector<GatewayPeer> peers;
  const auto it = args.find(flutter::EncodableValue(std::string("peers")));
  if (it == args.end()) return peers;
  const auto* list = std::get_if<flutter::EncodableList>(&it->second);
  if (list == nullptr) return peers;
  for (const flutter::EncodableValue& element : *list) {
    const auto* map = std::get_if<flutter::EncodableMap>(&element);
    if (map == nullptr) continue;
    GatewayPeer peer{GetStringArg(*map, "publicKey"), GetStringArg(*map, "allowedIp")};
    // A peer with an invalid key or CIDR is dropped without a message; the others keep their
    // order.
    if (IsValidKey(peer.publicKey) && IsValidCidr(peer.allowedIp)) peers.push_back(std::move(peer));
  }
  return peers;
}
