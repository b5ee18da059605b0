/*
 * Builds and tears down the plug-in's parts: one shared event sink, the state event channel whose
 * stream handler feeds that sink, and the TrustTunnel manager served on the API channels. Create
 * wires them in that order and hands them to a VpnPlugin that keeps them alive. Its destructor
 * undoes the wiring before the members are destroyed.
 */
#include "vpn_plugin.h"

#include <utility>

#include <flutter/standard_method_codec.h>

#include "vpn_manager_api.h"
#include "vpn_state_stream_handler.h"

namespace vpn_plugin {

void VpnPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  registrar->AddPlugin(Create(registrar->messenger()));
}

std::unique_ptr<VpnPlugin> VpnPlugin::Create(flutter::BinaryMessenger* messenger) {
  auto sink = std::make_shared<SharedEventSink>();
  auto event_channel = std::make_unique<flutter::EventChannel<flutter::EncodableValue>>(
      messenger, kStateEventChannel, &flutter::StandardMethodCodec::GetInstance());
  event_channel->SetStreamHandler(std::make_unique<VpnStateStreamHandler>(sink));
  // Also deletes the configuration files a crashed run left.
  auto manager = std::make_shared<TrustTunnelVpnManager>(sink);
  // The channels get a raw pointer; the plug-in's shared_ptr keeps the manager alive until the
  // destructor removes these handlers.
  IVpnManager::SetUpApiChannels(messenger, manager.get(), "");
  return std::make_unique<VpnPlugin>(messenger, std::move(event_channel), sink, std::move(manager));
}

VpnPlugin::VpnPlugin(flutter::BinaryMessenger* messenger,
                     std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> event_channel,
                     std::shared_ptr<SharedEventSink> sink,
                     std::shared_ptr<TrustTunnelVpnManager> manager)
    : messenger(messenger),
      event_channel(std::move(event_channel)),
      sink(std::move(sink)),
      manager(std::move(manager)) {}

VpnPlugin::~VpnPlugin() {
  // Closed first, so that nothing a run still in progress reports is sent during teardown.
  sink->Close();
  IVpnManager::SetUpApiChannels(messenger, nullptr, "");
  event_channel->SetStreamHandler(nullptr);
  // The members go now, the manager first.
}

}  // namespace vpn_plugin
