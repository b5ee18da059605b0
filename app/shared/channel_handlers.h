// How every native owner talks to the user interface: a method channel whose
// calls go to the owner's HandleMethodCall, and an event channel with one
// listener held in an EventSinkSlot. Both hang on the engine's messenger with
// the shared standard method codec. An owner only names its channels and
// writes HandleMethodCall:
//
//   Hysteria2Manager::Hysteria2Manager(flutter::FlutterEngine* engine)
//       : method_channel_(engine->messenger(), TunnelMethodChannelName("hysteria2"), this),
//         status_channel_(engine->messenger(), TunnelEventChannelName("hysteria2")) {}
//
// and sends its events through status_channel_.slot().
#ifndef KELVOR_APP_SHARED_CHANNEL_HANDLERS_H_
#define KELVOR_APP_SHARED_CHANNEL_HANDLERS_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>

#include "event_sink_slot.h"

using MethodCall = flutter::MethodCall<flutter::EncodableValue>;
using MethodResult = flutter::MethodResult<flutter::EncodableValue>;
using StreamHandlerError = flutter::StreamHandlerError<flutter::EncodableValue>;

// "kelvor_app/tunnel/" and the engine word ("hysteria2", "singbox", ...).
inline std::string TunnelMethodChannelName(const std::string& engine_word) {
  return "kelvor_app/tunnel/" + engine_word;
}

// The tunnel's method channel name followed by "/status".
inline std::string TunnelEventChannelName(const std::string& engine_word) {
  return TunnelMethodChannelName(engine_word) + "/status";
}

// Hands the call and the ownership of its result to the owner, which answers
// exactly once, at once or later from a worker thread.
template <typename Owner>
void ForwardMethodCall(Owner* owner, const MethodCall& call,
                       std::unique_ptr<MethodResult> result) {
  owner->HandleMethodCall(call, std::move(result));
}

// A new listener replaces the one before; `on_listen` (may be empty) runs
// with the new sink under the slot's lock. The arguments are not used.
std::unique_ptr<StreamHandlerError> OnListen(
    EventSinkSlot* slot, const std::function<void(EventSinkSlot::Sink&)>& on_listen,
    const flutter::EncodableValue* arguments,
    std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events);

// The listener left; events are dropped from now on.
std::unique_ptr<StreamHandlerError> OnCancel(EventSinkSlot* slot,
                                             const flutter::EncodableValue* arguments);

// An owner's method channel. Calls arrive on the main thread. The handler is
// removed when this object goes, so no call reaches a deleted owner.
class OwnedMethodChannel {
 public:
  template <typename Owner>
  OwnedMethodChannel(flutter::BinaryMessenger* messenger, const std::string& name, Owner* owner)
      : channel_(MakeChannel(messenger, name)) {
    channel_->SetMethodCallHandler(
        [owner](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          ForwardMethodCall(owner, call, std::move(result));
        });
  }
  ~OwnedMethodChannel();

  OwnedMethodChannel(const OwnedMethodChannel&) = delete;
  OwnedMethodChannel& operator=(const OwnedMethodChannel&) = delete;

  flutter::MethodChannel<flutter::EncodableValue>& channel() { return *channel_; }

 private:
  static std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> MakeChannel(
      flutter::BinaryMessenger* messenger, const std::string& name);

  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
};

// An owner's event channel and its listener slot. Its handler is removed
// before the slot, and with it the sink, goes away.
class OwnedEventChannel {
 public:
  // `on_listen` runs for each new listener under the slot's lock, for owners
  // that greet a listener with their current state or a backlog.
  OwnedEventChannel(flutter::BinaryMessenger* messenger, const std::string& name,
                    std::function<void(EventSinkSlot::Sink&)> on_listen = {});
  ~OwnedEventChannel();

  OwnedEventChannel(const OwnedEventChannel&) = delete;
  OwnedEventChannel& operator=(const OwnedEventChannel&) = delete;

  EventSinkSlot& slot() { return slot_; }

 private:
  EventSinkSlot slot_;
  std::function<void(EventSinkSlot::Sink&)> on_listen_;
  std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> channel_;
};

#endif  // KELVOR_APP_SHARED_CHANNEL_HANDLERS_H_
