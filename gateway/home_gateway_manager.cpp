/*
 * Connects the gateway to Flutter: a method channel whose calls HandleMethodCall routes through
 * Dispatch to the start, stop, peer, exit and key code, and an event channel whose listeners
 * receive status events from PublishStatus. The destructor ends any start worker, running gateway
 * and watchdog before detaching the stream handler. Peer edits go into the shared list under
 * peersMutex and reach the daemon only while it runs.
 */
#include "home_gateway_manager.h"

#include <exception>

#include <flutter/event_stream_handler_functions.h>
#include <flutter/standard_method_codec.h>

#include "channel_args.h"
#include "gateway_args.h"
#include "gateway_processes.h"
#include "gateway_validation.h"

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

HomeGatewayManager::HomeGatewayManager(flutter::FlutterEngine* engine)
    : HomeGatewayManager(engine->messenger()) {}

HomeGatewayManager::HomeGatewayManager(flutter::BinaryMessenger* messenger)
    : methodChannel(messenger, kGatewayChannel, this),
      eventChannel(std::make_unique<flutter::EventChannel<EncodableValue>>(
          messenger, kGatewayStatusChannel, &flutter::StandardMethodCodec::GetInstance())) {
  eventChannel->SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
      [this](const EncodableValue*, std::unique_ptr<flutter::EventSink<EncodableValue>>&& events)
          -> std::unique_ptr<StreamHandlerError> { return OnListen(std::move(events)); },
      [this](const EncodableValue*) -> std::unique_ptr<StreamHandlerError> {
        eventSink.Cancel();
        return nullptr;
      }));
}

HomeGatewayManager::~HomeGatewayManager() {
  // A worker still starting would touch this object after it is gone.
  CancelStartWorker();
  // Stop runs only when online; otherwise its firewall delete and secret-file removal are skipped
  // here.
  if (running) Stop();
  // A worker that failed after starting the watchdog left it joinable.
  StopMonitor();
  // The handler is removed last, after every thread that could publish has been joined.
  eventChannel->SetStreamHandler(nullptr);
}

std::unique_ptr<StreamHandlerError> HomeGatewayManager::OnListen(
    std::unique_ptr<EventSinkSlot::Sink> sink) {
  eventSink.Listen(std::move(sink));
  // After the slot's lock is released: the status goes out under it. A
  // failure to send answers the listen instead of reaching the engine.
  try {
    // A new listener gets the current state at once instead of waiting for the next watchdog
    // round.
    PublishStatus();
  } catch (const std::exception& error) {
    GatewayLog(std::string("exception in listen: ") + error.what());
    return std::make_unique<StreamHandlerError>("ERROR", error.what(), nullptr);
  } catch (...) {
    GatewayLog("unknown exception in listen");
    return std::make_unique<StreamHandlerError>("ERROR", "unknown error", nullptr);
  }
  return nullptr;
}

std::string HomeGatewayManager::StateString() const { return running ? "ONLINE" : "OFFLINE"; }

void HomeGatewayManager::HandleMethodCall(const MethodCall& call,
                                          std::unique_ptr<MethodResult> result) {
  // Nothing may escape into the engine's callback; a call whose result has
  // already moved on (to a start worker) is answered there.
  try {
    // Dispatch takes the pointer by reference; when Start has moved it out, the `if (result)`
    // checks below are false.
    Dispatch(call, result);
  } catch (const std::exception& error) {
    GatewayLog(std::string("exception in ") + call.method_name() + ": " + error.what());
    if (result) result->Error("ERROR", error.what());
  } catch (...) {
    GatewayLog("unknown exception in " + call.method_name());
    if (result) result->Error("ERROR", "unknown error");
  }
}

void HomeGatewayManager::Dispatch(const MethodCall& call, std::unique_ptr<MethodResult>& result) {
  const std::string& method = call.method_name();
  if (method == "isSupported") {
    result->Success(EncodableValue(true));
  } else if (method == "generateKeys") {
    // Runs on the platform thread; the key tool's bound limits how long this call blocks.
    result->Success(EncodableValue(GenerateKeyPair()));
  } else if (method == "start") {
    Start(ArgumentMap(call.arguments()), std::move(result));
  } else if (method == "stop") {
    // Blocks the caller until the start worker and watchdog are joined and netsh has run.
    Stop();
    result->Success();
  } else if (method == "addPeer" || method == "removePeer") {
    UpdatePeer(ArgumentMap(call.arguments()), method == "addPeer", *result);
  } else if (method == "setExit") {
    SetExit(ArgumentMap(call.arguments()), *result);
  } else if (method == "clearExit") {
    ClearExit();
    result->Success();
  } else if (method == "status") {
    // The answer carries the state and an always-empty peer list.
    result->Success(EncodableValue(EncodableMap{
        {EncodableValue(std::string("state")), EncodableValue(StateString())},
        {EncodableValue(std::string("peers")), EncodableValue(EncodableList{})}}));
  } else if (method == "localEndpoints") {
    EncodableList list;
    // Uses the current listenPort: the last start's, or the default before any start.
    for (const std::string& endpoint : ListLanEndpoints(listenPort)) list.emplace_back(endpoint);
    result->Success(EncodableValue(std::move(list)));
  } else {
    result->NotImplemented();
  }
}

// Validates the key, edits the list under peersMutex, then pushes the whole list to a running
// daemon; the push's result does not change the success answer.
void HomeGatewayManager::UpdatePeer(const EncodableMap& args, bool adding, MethodResult& result) {
  const std::string key = GetStringArg(args, "publicKey");
  if (!IsValidKey(key)) {
    result.Error("INVALID_ARGS", "Bad publicKey");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    if (adding) {
      const std::string range = GetStringArg(args, "allowedIp");
      // An add with a bad range is refused before the list changes.
      if (!IsValidCidr(range)) {
        result.Error("INVALID_ARGS", "Bad allowedIp");
        return;
      }
      AddOrUpdatePeer(peers, key, range);
    } else {
      RemovePeer(peers, key);
    }
  }
  // While stopped, the change lives only in the list, which the next Start replaces with its own
  // peers.
  if (running) PushPeersToDaemon();
  result.Success();
}
