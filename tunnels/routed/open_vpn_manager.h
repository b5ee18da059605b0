// The OpenVPN tunnel: openvpn.exe with its own Wintun adapter. Channels
// "kelvor_app/tunnel/openvpn" and ".../status".
#ifndef KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_
#define KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_

#include <memory>
#include <string>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "routed_tunnel.h"

extern const RoutedEngine kOpenVpnEngine;

class OpenVpnManager {
 public:
  explicit OpenVpnManager(flutter::FlutterEngine* engine);
  explicit OpenVpnManager(flutter::BinaryMessenger* messenger);
  // Stops a live connection ("DISCONNECTED") and ends every thread.
  ~OpenVpnManager() { tunnel_.Shutdown(); }

  OpenVpnManager(const OpenVpnManager&) = delete;
  OpenVpnManager& operator=(const OpenVpnManager&) = delete;

  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // "init": the data folder, the engine and its runtime DLLs, admin state,
  // all to the native log.
  void Init();
  // "start": this build has no OpenVPN start worker (see
  // RoutedTunnel::StartUnavailable).
  void Start(const flutter::EncodableMap& args);
  void Stop() { tunnel_.Stop(); }

  void CleanupOrphanProcesses();

  // The data root as openvpn.exe can open it: see ::ToShortPathIfNonAscii.
  static std::string ToShortPathIfNonAscii(const std::wstring& path);

  RoutedTunnel& tunnel() { return tunnel_; }

 private:
  RoutedTunnel tunnel_;
};

#endif  // KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_
