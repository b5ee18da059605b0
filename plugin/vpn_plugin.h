// The plug-in object the registrar owns: the state stream's channel, the
// shared event sink and the TrustTunnel manager behind the API channels.
#ifndef KELVOR_PLUGIN_VPN_PLUGIN_H_
#define KELVOR_PLUGIN_VPN_PLUGIN_H_

#include <memory>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/plugin_registrar_windows.h>

#include "shared_event_sink.h"
#include "trust_tunnel_vpn_manager.h"

namespace vpn_plugin {

inline constexpr char kStateEventChannel[] = "vpn_plugin_event_channel";

class VpnPlugin : public flutter::Plugin {
 public:
  // Builds the sink, the stream, the manager and the API channels, and hands
  // the plug-in to `registrar`.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);
  // The same objects on `messenger`, with the plug-in handed to the caller.
  static std::unique_ptr<VpnPlugin> Create(flutter::BinaryMessenger* messenger);

  VpnPlugin(flutter::BinaryMessenger* messenger,
            std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> event_channel,
            std::shared_ptr<SharedEventSink> sink, std::shared_ptr<TrustTunnelVpnManager> manager);
  // Silences the stream and removes the API and stream handlers before the
  // manager goes, so no message reaches a destroyed manager and no event
  // leaves once destruction has begun.
  ~VpnPlugin() override;

  VpnPlugin(const VpnPlugin&) = delete;
  VpnPlugin& operator=(const VpnPlugin&) = delete;

 private:
  // The registrar's messenger, which outlives its plug-ins.
  flutter::BinaryMessenger* messenger;
  std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> event_channel;
  std::shared_ptr<SharedEventSink> sink;
  std::shared_ptr<TrustTunnelVpnManager> manager;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_VPN_PLUGIN_H_
