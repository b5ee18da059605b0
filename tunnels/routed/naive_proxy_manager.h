// The NaiveProxy tunnel: naive.exe's SOCKS port carried into a Wintun
// adapter by tun2socks, or into the system proxy. Channels
// "kelvor_app/tunnel/naiveproxy" and ".../status".
#ifndef KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_
#define KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_

#include <memory>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "routed_tunnel.h"

extern const RoutedEngine kNaiveProxyEngine;

class NaiveProxyManager {
 public:
  explicit NaiveProxyManager(flutter::FlutterEngine* engine);
  explicit NaiveProxyManager(flutter::BinaryMessenger* messenger);
  // Stops a live connection ("DISCONNECTED") and ends every thread.
  ~NaiveProxyManager() { tunnel_.Shutdown(); }

  NaiveProxyManager(const NaiveProxyManager&) = delete;
  NaiveProxyManager& operator=(const NaiveProxyManager&) = delete;

  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // "init": the data folder, the engine, TUN availability and admin state,
  // all to the native log.
  void Init();
  // "start": this build has no NaiveProxy start worker (see
  // RoutedTunnel::StartUnavailable).
  void Start(const flutter::EncodableMap& args);
  void Stop() { tunnel_.Stop(); }

  void CleanupOrphanProcesses();

  RoutedTunnel& tunnel() { return tunnel_; }

 private:
  RoutedTunnel tunnel_;
};

#endif  // KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_
