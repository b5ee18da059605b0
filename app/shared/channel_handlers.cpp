/*
 * Creates each owner's method and event channel on the engine messenger with the standard method
 * codec, and sends event-channel listen and cancel requests into an EventSinkSlot.
 * OwnedEventChannel installs a stream handler whose lambdas capture `this` and pass the slot and
 * `on_listen_` to OnListen and OnCancel. Those two hand the work to the slot and return no error.
 * Both destructors clear their handler first, because the installed lambdas point at the owner or
 * at this object.
 */
#include "channel_handlers.h"

#include <flutter/event_stream_handler_functions.h>
#include <flutter/standard_method_codec.h>

std::unique_ptr<StreamHandlerError> OnListen(
    EventSinkSlot* slot, const std::function<void(EventSinkSlot::Sink&)>& on_listen,
    const flutter::EncodableValue* /*arguments*/,
    std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events) {
  // The slot takes over the new sink, and `on_listen` gets to greet the listener with it.
  slot->Listen(std::move(events), on_listen);
  // A null error tells the engine that listening succeeded; every listen and cancel is accepted.
  return nullptr;
}

std::unique_ptr<StreamHandlerError> OnCancel(EventSinkSlot* slot,
                                             const flutter::EncodableValue* /*arguments*/) {
  slot->Cancel();
  return nullptr;
}

std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> OwnedMethodChannel::MakeChannel(
    flutter::BinaryMessenger* messenger, const std::string& name) {
  return std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      messenger, name, &flutter::StandardMethodCodec::GetInstance());
}

OwnedMethodChannel::~OwnedMethodChannel() { channel_->SetMethodCallHandler(nullptr); }

OwnedEventChannel::OwnedEventChannel(flutter::BinaryMessenger* messenger,
                                     const std::string& name,
                                     std::function<void(EventSinkSlot::Sink&)> on_listen)
    : on_listen_(std::move(on_listen)),
      channel_(std::make_unique<flutter::EventChannel<flutter::EncodableValue>>(
          messenger, name, &flutter::StandardMethodCodec::GetInstance())) {
  // Both lambdas capture `this`, so the object must stay at one address; copying is deleted, and
  // the declared destructor and deleted copy leave it with no move.
  channel_->SetStreamHandler(
      std::make_unique<flutter::StreamHandlerFunctions<flutter::EncodableValue>>(
          [this](const flutter::EncodableValue* arguments,
                 std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events) {
            return OnListen(&slot_, on_listen_, arguments, std::move(events));
          },
          [this](const flutter::EncodableValue* arguments) {
            return OnCancel(&slot_, arguments);
          }));
}

// This runs in the destructor body, before `channel_`, `on_listen_` and `slot_` are destroyed, so
// no listen or cancel can use them half torn down.
OwnedEventChannel::~OwnedEventChannel() { channel_->SetStreamHandler(nullptr); }
