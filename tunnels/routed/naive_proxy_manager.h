// The NaiveProxy tunnel: naive.exe's SOCKS port carried into a Wintun
// adapter by tun2socks, or into the system proxy. Channels
// "kelvor_app/tunnel/naiveproxy" and ".../status".
#ifndef KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_
#define KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_

#include <memory>
#include <string>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "hysteria2_uri.h"
#include "routed_tunnel.h"
#include "start_request.h"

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
  // "start": answers at once; the worker reports the outcome as events.
  void Start(const flutter::EncodableMap& args);
  void Stop() { tunnel_.Stop(); }

  void CleanupOrphanProcesses();

  // The server host of a NaiveProxy link (only the host is used).
  static Hysteria2Uri ParseProxyUri(const std::string& link);
  static std::string JsonEscape(const std::string& text);
  // The server's IPv4 address from a link; "" when it has none.
  static std::string ResolveServerIp(const std::string& link);

  RoutedTunnel& tunnel() { return tunnel_; }

 private:
  // The start worker, on start_thread; never throws.
  void StartAsync(StartRequest& request);
  // The worker's steps; throws what the file system or thread creation
  // throw, with `progress` telling what to undo.
  void RunStart(const StartRequest& request, RoutedTunnel::WorkerProgress& progress);
  // TUN mode when it can come up, else the system proxy; nothing more once
  // the worker of `session` is cancelled.
  void CaptureTraffic(uint64_t session);

  RoutedTunnel tunnel_;
};

#endif  // KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_MANAGER_H_
