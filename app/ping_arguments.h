// Reading the arguments of "tcpPing" and "icmpPing".
#ifndef KELVOR_APP_PING_ARGUMENTS_H_
#define KELVOR_APP_PING_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <variant>

#include <flutter/encodable_value.h>

inline constexpr int32_t kDefaultPingPort = 443;
inline constexpr int32_t kDefaultTcpPingTimeoutMs = 5000;
inline constexpr int32_t kDefaultIcmpPingTimeoutMs = 3000;
// No user-interface ping waits longer; a time-out past it (2^31-1 ms is
// about 25 days) would only hold a thread.
inline constexpr int32_t kMaxPingTimeoutMs = 60000;

struct PingRequest {
  std::string host;
  int32_t port = kDefaultPingPort;  // TCP only
  int32_t timeout_ms = 0;
};

// The request, or the message that goes with "INVALID_ARGS": "Expected map"
// for anything but a map, "host is required" for a missing, non-string or
// empty host. A time-out above kMaxPingTimeoutMs is cut to it.
std::variant<PingRequest, std::string> ReadPingArguments(const flutter::EncodableValue* arguments,
                                                         int32_t default_timeout_ms);

// A 32-bit integer as it is, a 64-bit one cut to its low 32 bits (the user
// interface sends either, depending on the value); anything else, or a
// missing key, gives `fallback`.
int32_t IntArgumentOr(const flutter::EncodableMap& arguments, const char* key, int32_t fallback);

#endif  // KELVOR_APP_PING_ARGUMENTS_H_
