// The OpenVPN tunnel: openvpn.exe with its own Wintun adapter, which it
// configures itself (address, routes, DNS). Channels
// "kelvor_app/tunnel/openvpn" and ".../status".
#ifndef KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_
#define KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "openvpn_profile.h"
#include "routed_tunnel.h"

extern const RoutedEngine kOpenVpnEngine;

class OpenVpnManager;

// What one start hands its worker; freed when the worker returns.
struct OpenVpnStartRequest {
  OpenVpnManager* manager;
  uint64_t session;
  std::string config;  // the prepared profile, keys included
  std::string name;    // only logged
};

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
  // "start": prepares the profile on the platform thread and answers; the
  // worker reports the outcome as status events.
  void Start(const flutter::EncodableMap& args);
  void Stop() { tunnel_.Stop(); }

  void CleanupOrphanProcesses();

  static SanitizedOvpn SanitizeOvpnConfig(const std::string& profile) { return ::SanitizeOvpnConfig(profile); }
  static std::string AppendSecurityFloor(std::string sanitized, bool block_lan) {
    return ::AppendSecurityFloor(std::move(sanitized), block_lan);
  }
  // The first "remote" host as an IPv4 address; "" when there is none or it
  // does not resolve. Blocks on the resolver.
  static std::string ExtractServerIp(const std::string& profile);
  // The data root as openvpn.exe can open it: see ::ToShortPathIfNonAscii.
  static std::string ToShortPathIfNonAscii(const std::wstring& path);
  // The first IPv4 address of the adapter with exactly this friendly name,
  // link-local ones passed over; "" when there is none.
  static std::string GetAdapterIPv4(const std::wstring& adapter_name);

  RoutedTunnel& tunnel() { return tunnel_; }

 private:
  // The start worker, on start_thread; never throws.
  void StartAsync(OpenVpnStartRequest& request);
  void RunStart(const OpenVpnStartRequest& request, RoutedTunnel::WorkerProgress& progress);
  // The adapter "KELVOR-OpenVPN" exists or was made by tapctl.exe.
  bool EnsureWintunAdapter();
  // Runs `command_line` of `application` within its bound, without standard
  // input; its exit code, -1 when it did not start, 259 (still active) when
  // the bound passed and it was ended.
  int32_t RunProcessCapture(const std::string& application, const std::string& command_line,
                            std::string* output);
  // Reads openvpn.log until a marker, the engine's end, the time-out or a
  // cancellation. True on success; otherwise the start is over (reported,
  // or cancelled).
  bool WaitForHandshake(uint64_t session, uint64_t log_offset);
  // After the handshake: up to 5 asks for the adapter's address, 200 ms
  // apart, into tun_ip (the kill switch's TUN address), or the warning that
  // the placeholder stays.
  void LearnAdapterAddress(uint64_t session);
  // The end of a start whose engine ended or was ended: nothing reads the
  // profile any more.
  void FailAfterLaunch(DWORD wait_ms);

  RoutedTunnel tunnel_;
};

#endif  // KELVOR_TUNNELS_ROUTED_OPEN_VPN_MANAGER_H_
