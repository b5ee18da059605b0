/*
 * Forwards the state stream's listen and cancel calls to the shared event sink: a listen hands it
 * the new Flutter event sink, and a cancel detaches that sink.
 */
#include "vpn_state_stream_handler.h"

#include <utility>

namespace vpn_plugin {

std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>>
VpnStateStreamHandler::OnListenInternal(
    const flutter::EncodableValue* /*arguments*/,
    std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events) {
  sink->Listen(std::move(events));
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>>
VpnStateStreamHandler::OnCancelInternal(const flutter::EncodableValue* /*arguments*/) {
  sink->Cancel();
  return nullptr;
}

}  // namespace vpn_plugin
