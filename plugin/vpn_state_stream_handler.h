// Opens and closes "vpn_plugin_event_channel" for the shared event sink.
#ifndef KELVOR_PLUGIN_VPN_STATE_STREAM_HANDLER_H_
#define KELVOR_PLUGIN_VPN_STATE_STREAM_HANDLER_H_

#include <memory>

#include <flutter/encodable_value.h>
#include <flutter/event_stream_handler.h>

#include "shared_event_sink.h"

namespace vpn_plugin {

// Keeps no events itself. Everything goes to the sink it shares with the manager, so the stream's
// listener and the manager's state changes meet there.
class VpnStateStreamHandler : public flutter::StreamHandler<flutter::EncodableValue> {
 public:
  explicit VpnStateStreamHandler(std::shared_ptr<SharedEventSink> sink) : sink(std::move(sink)) {}

 protected:
  // The arguments are ignored; neither ever fails.
  std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>> OnListenInternal(
      const flutter::EncodableValue* arguments,
      std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events) override;
  std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>> OnCancelInternal(
      const flutter::EncodableValue* arguments) override;

 private:
  // Held jointly with the plug-in and the manager, so whichever of them is destroyed first leaves
  // the sink usable for the rest.
  std::shared_ptr<SharedEventSink> sink;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_VPN_STATE_STREAM_HANDLER_H_
