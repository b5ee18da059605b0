// The channel methods the three routed managers share: "init", "start",
// "stop", "status"; anything else is not implemented.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTED_METHODS_H_
#define KELVOR_TUNNELS_ROUTED_ROUTED_METHODS_H_

#include <exception>
#include <memory>
#include <string>
#include <variant>

#include <flutter/encodable_value.h>

#include "channel_handlers.h"
#include "routed_tunnel.h"
#include "status_event.h"

inline constexpr char kInvalidArgsCode[] = "INVALID_ARGS";
inline constexpr char kStartNeedsMap[] = "Expected map arguments for start";

// Answers `result` exactly once. `manager` brings its own Init, Start and
// Stop; exceptions of the work become "ERROR" answers.
template <typename Manager>
void HandleRoutedMethodCall(Manager& manager, RoutedTunnel& t, const MethodCall& call,
                            std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method_name();
  try {
    if (method == "init") {
      manager.Init();
      if (t.engine.init_answers_true) {
        result->Success(flutter::EncodableValue(true));
      } else {
        result->Success();
      }
    } else if (method == "start") {
      const auto* args = std::get_if<flutter::EncodableMap>(call.arguments());
      if (args == nullptr) {
        result->Error(kInvalidArgsCode, kStartNeedsMap);
        return;
      }
      manager.Start(*args);
      result->Success();
    } else if (method == "stop") {
      manager.Stop();
      result->Success();
    } else if (method == "status") {
      result->Success(flutter::EncodableValue(
          std::string(t.connected ? kStatusConnected : kStatusDisconnected)));
    } else {
      result->NotImplemented();
    }
  } catch (const std::exception& error) {
    t.LogError(std::string("exception: ") + error.what());
    result->Error("ERROR", error.what());
  } catch (...) {
    result->Error("ERROR", t.CatchAllErrorText());
  }
}

#endif  // KELVOR_TUNNELS_ROUTED_ROUTED_METHODS_H_
