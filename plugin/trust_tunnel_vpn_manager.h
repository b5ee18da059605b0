// The plug-in's IVpnManager: runs trusttunnel_client.exe with the user
// interface's configuration and reports the connection's state through the
// shared event sink. The engine builds its own tunnel; the manager only
// prepares the machine around it (split routes, DNS cache, other
// interfaces' metrics, bypass routes to the server endpoints) and undoes
// that when the run ends.
#ifndef KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_
#define KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "child_process.h"
#include "endpoint_bypass_routes.h"
#include "interface_metrics.h"
#include "run_state.h"
#include "shared_event_sink.h"
#include "unique_handle.h"
#include "vpn_manager_api.h"
#include "vpn_manager_types.h"

namespace vpn_plugin {

class TrustTunnelVpnManager : public IVpnManager {
 public:
  // Deletes the configuration files a crashed run left.
  explicit TrustTunnelVpnManager(std::shared_ptr<SharedEventSink> sink);
  // Ends a running engine and undoes the run's routes and metrics; takes no
  // lock and sends no event.
  ~TrustTunnelVpnManager() override;
  TrustTunnelVpnManager(const TrustTunnelVpnManager&) = delete;
  TrustTunnelVpnManager& operator=(const TrustTunnelVpnManager&) = delete;

  std::optional<ApiError> Start(const std::string& server_name, const std::string& config) override;
  std::optional<ApiError> Stop() override;
  // Changes nothing, also not a running engine.
  std::optional<ApiError> UpdateConfiguration(const std::string* server_name,
                                              const std::string* config) override;
  // Without taking `mutex`.
  std::variant<VpnManagerState, ApiError> GetCurrentState() override;

 private:
  // Ends the current run: engine, monitor, configuration files, bypass
  // routes and metrics. Changes no state.
  void StopProcess();
  // A start that gets no engine running: files deleted, routes and metrics
  // undone, state 0.
  ApiError FailStart(const char* code, const std::string& message);
  void DeleteConfigFiles() const;
  // Body of monitor_thread.
  void MonitorOutput(uint64_t run);

  // The bodies of the two detached workers. They hold only the shared run
  // state and the run's engine, never the manager.
  static void ConnectFallbackWorker(std::shared_ptr<RunState> run_state,
                                    std::shared_ptr<const ChildProcess> engine, uint64_t run);
  static void PostConnectRouteDumpWorker(std::shared_ptr<RunState> run_state, uint64_t run);

  // The sink and the state, shared with the workers.
  std::shared_ptr<RunState> run_state;
  std::shared_ptr<const ChildProcess> process;
  UniqueHandle stdout_read;
  std::thread monitor_thread;
  std::atomic<bool> should_stop{false};
  // Held by Start and Stop for their whole run; taken before the run
  // state's and the sink's.
  std::mutex mutex;
  EndpointBypassRoutes bypass_routes;
  InterfaceMetrics saved_metrics;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_TRUST_TUNNEL_VPN_MANAGER_H_
