// The plug-in's IVpnManager: runs TrustTunnel connections and reports their
// state through the shared event sink.
//
// The engine run itself (configuration file, trusttunnel_client.exe, its
// monitor, the interface metrics and bypass routes) is not built into this
// version: Start refuses with "engine_run_unavailable" and never reports a
// connection. Stop, the state and the stream are complete.
#ifndef KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_
#define KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "shared_event_sink.h"
#include "vpn_manager_api.h"
#include "vpn_manager_types.h"

namespace vpn_plugin {

class TrustTunnelVpnManager : public IVpnManager {
 public:
  explicit TrustTunnelVpnManager(std::shared_ptr<SharedEventSink> sink);
  // Sends no event.
  ~TrustTunnelVpnManager() override = default;

  std::optional<ApiError> Start(const std::string& server_name, const std::string& config) override;
  std::optional<ApiError> Stop() override;
  // Changes nothing.
  std::optional<ApiError> UpdateConfiguration(const std::string* server_name,
                                              const std::string* config) override;
  // Without taking `mutex`.
  std::variant<VpnManagerState, ApiError> GetCurrentState() override;

 private:
  void SetState(VpnManagerState new_state);

  std::shared_ptr<SharedEventSink> sink;
  std::atomic<int32_t> state{0};
  // Held by Start and Stop for their whole run; taken before the sink's.
  std::mutex mutex;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_
