// The Hysteria2 tunnel: hysteria2.exe's SOCKS port carried into a Wintun
// adapter by tun2socks, or into the system proxy. Channels
// "kelvor_app/tunnel/hysteria2" and ".../status".
#ifndef KELVOR_TUNNELS_ROUTED_HYSTERIA2_MANAGER_H_
#define KELVOR_TUNNELS_ROUTED_HYSTERIA2_MANAGER_H_

#include <memory>
#include <string>
#include <vector>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "hysteria2_config.h"
#include "hysteria2_uri.h"
#include "routed_tunnel.h"
#include "start_request.h"

extern const RoutedEngine kHysteria2Engine;

class Hysteria2Manager {
 public:
  explicit Hysteria2Manager(flutter::FlutterEngine* engine);
  explicit Hysteria2Manager(flutter::BinaryMessenger* messenger);
  // Stops a live connection ("DISCONNECTED") and ends every thread.
  ~Hysteria2Manager() { tunnel_.Shutdown(); }

  Hysteria2Manager(const Hysteria2Manager&) = delete;
  Hysteria2Manager& operator=(const Hysteria2Manager&) = delete;

  // The method channel's handler, on the platform thread.
  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // "init": the data folder, and whether the engine is there (logged only).
  void Init();
  // "start": answers at once; the worker reports the outcome as events.
  void Start(const flutter::EncodableMap& args);
  void Stop() { tunnel_.Stop(); }

  // Start-up hook: ends engines an earlier run left and resets this
  // manager's firewall state.
  void CleanupOrphanProcesses();

  static Hysteria2Uri ParseHysteria2Uri(const std::string& link);
  // The server's IPv4 address from a share link; "" when it has none.
  static std::string ResolveServerIp(const std::string& link);
  // "config.yaml" for the link and settings, with this manager's ports.
  std::string BuildConfigYaml(const std::string& link, const std::vector<std::string>& dnsServers,
                              const std::string& dohUrl, const std::string& dohServerIP,
                              const std::string& aclRules) const;

  RoutedTunnel& tunnel() { return tunnel_; }

 private:
  // The start worker, on start_thread; never throws.
  void StartAsync(StartRequest& request);
  // The worker's steps; throws what the file system or thread creation
  // throw, with `progress` telling what to undo.
  void RunStart(const StartRequest& request, RoutedTunnel::WorkerProgress& progress);

  RoutedTunnel tunnel_;
};

#endif  // KELVOR_TUNNELS_ROUTED_HYSTERIA2_MANAGER_H_
