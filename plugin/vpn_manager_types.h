// The values the IVpnManager channel API carries: the connection state the
// plug-in reports, the error value of its operations, and the error records
// the user interface may send along, which the plug-in only passes through.
#ifndef KELVOR_PLUGIN_VPN_MANAGER_TYPES_H_
#define KELVOR_PLUGIN_VPN_MANAGER_TYPES_H_

#include <cstdint>
#include <optional>
#include <string>

#include <flutter/encodable_value.h>

namespace vpn_plugin {

// Carried as a 32-bit number. Numbers beyond kConnected belong to the user
// interface; the plug-in passes them through unchanged.
enum class VpnManagerState : int32_t {
  kDisconnected = 0,
  kConnecting = 1,
  kConnected = 2,
};

// The user interface defines the members of these three; the plug-in only
// carries their numbers.
enum class PlatformErrorCode : int32_t {};
enum class PlatformFieldErrorCode : int32_t {};
enum class PlatformFieldName : int32_t {};

struct PlatformErrorResponse {
  std::optional<PlatformErrorCode> code;
  std::optional<flutter::EncodableList> field_errors;
};

struct PlatformFieldError {
  PlatformFieldErrorCode code;
  PlatformFieldName field_name;
};

// What an IVpnManager operation returns when it fails.
struct ApiError {
  std::string code;
  std::string message;
  flutter::EncodableValue details;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_VPN_MANAGER_TYPES_H_
