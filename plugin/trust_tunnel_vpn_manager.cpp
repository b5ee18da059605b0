#include "trust_tunnel_vpn_manager.h"

#include <utility>

#include "dns_flush.h"
#include "split_routes.h"
#include "trust_tunnel_log.h"

namespace vpn_plugin {

TrustTunnelVpnManager::TrustTunnelVpnManager(std::shared_ptr<SharedEventSink> sink)
    : sink(std::move(sink)) {}

std::optional<ApiError> TrustTunnelVpnManager::Start(const std::string& server_name,
                                                     const std::string& /*config*/) {
  std::lock_guard<std::mutex> lock(mutex);
  Log("Start() called for " + server_name);
  // Without the engine run there is nothing to bring up: refuse, as a
  // failed start does, instead of reporting a connection that is not there.
  Log("ERROR - TrustTunnel engine runs are not available in this build");
  SetState(VpnManagerState::kDisconnected);
  return ApiError{"engine_run_unavailable", "TrustTunnel connections are not available in this build",
                  flutter::EncodableValue()};
}

std::optional<ApiError> TrustTunnelVpnManager::Stop() {
  std::lock_guard<std::mutex> lock(mutex);
  ClearSplitDefaultRoutes();
  FlushDnsCacheWithPrefix(kConsolePrefix);
  SetState(VpnManagerState::kDisconnected);
  return std::nullopt;
}

std::optional<ApiError> TrustTunnelVpnManager::UpdateConfiguration(const std::string* /*server_name*/,
                                                                   const std::string* /*config*/) {
  return std::nullopt;
}

std::variant<VpnManagerState, ApiError> TrustTunnelVpnManager::GetCurrentState() {
  return static_cast<VpnManagerState>(state.load());
}

void TrustTunnelVpnManager::SetState(VpnManagerState new_state) {
  state.exchange(static_cast<int32_t>(new_state));
  sink->PublishState(static_cast<int32_t>(new_state));
}

}  // namespace vpn_plugin
