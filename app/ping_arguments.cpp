/*
 * Turns a channel call's arguments into a PingRequest or an error message, reading integer fields
 * leniently through IntArgumentOr.
 */
#include "ping_arguments.h"

#include <algorithm>

int32_t IntArgumentOr(const flutter::EncodableMap& arguments, const char* key, int32_t fallback) {
  const auto it = arguments.find(flutter::EncodableValue(std::string(key)));
  if (it == arguments.end()) return fallback;
  if (const auto* value = std::get_if<int32_t>(&it->second)) return *value;
  if (const auto* value = std::get_if<int64_t>(&it->second)) {
    // The conversion goes through uint32_t, so 4294967297 (2^32+1) gives 1 and 2147483648 (2^31)
    // gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
  }
  return fallback;
}

std::variant<PingRequest, std::string> ReadPingArguments(const flutter::EncodableValue* arguments,
                                                         int32_t default_timeout_ms) {
  const auto* map =
      arguments != nullptr ? std::get_if<flutter::EncodableMap>(arguments) : nullptr;
  if (map == nullptr) return std::string("Expected map");

  const auto host = map->find(flutter::EncodableValue(std::string("host")));
  const auto* host_text = host != map->end() ? std::get_if<std::string>(&host->second) : nullptr;
  if (host_text == nullptr || host_text->empty()) return std::string("host is required");

  PingRequest request;
  request.host = *host_text;
  request.port = IntArgumentOr(*map, "port", kDefaultPingPort);
  // The time-out is only capped from above: zero or a negative time-out passes through unchanged.
  request.timeout_ms = std::min(IntArgumentOr(*map, "timeout", default_timeout_ms), kMaxPingTimeoutMs);
  return request;
}
