// The host side of the IVpnManager channel API: the interface the user
// interface drives, and the four basic message channels that serve it.
#ifndef KELVOR_PLUGIN_VPN_MANAGER_API_H_
#define KELVOR_PLUGIN_VPN_MANAGER_API_H_

#include <optional>
#include <string>
#include <variant>

#include <flutter/binary_messenger.h>

#include "vpn_manager_types.h"

namespace vpn_plugin {

// The channel name prefix; the method, and "." plus a suffix when there is
// one, follow.
inline constexpr char kApiChannelPrefix[] = "dev.flutter.pigeon.vpn_plugin.IVpnManager.";

class IVpnManager {
 public:
  IVpnManager() = default;
  virtual ~IVpnManager() = default;
  IVpnManager(const IVpnManager&) = delete;
  IVpnManager& operator=(const IVpnManager&) = delete;

  // None on success.
  virtual std::optional<ApiError> Start(const std::string& server_name,
                                        const std::string& config) = 0;
  virtual std::optional<ApiError> Stop() = 0;
  virtual std::optional<ApiError> UpdateConfiguration(const std::string* server_name,
                                                      const std::string* config) = 0;
  virtual std::variant<VpnManagerState, ApiError> GetCurrentState() = 0;

  // Installs the handlers of "start", "stop", "updateConfiguration" and
  // "getCurrentState" on `messenger`, or with a null `api` removes them.
  // The handlers keep `api` without owning it: whoever owns it must call
  // this again with null before it goes.
  static void SetUpApiChannels(flutter::BinaryMessenger* messenger, IVpnManager* api,
                               const std::string& suffix);
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_VPN_MANAGER_API_H_
