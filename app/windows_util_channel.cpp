/*
 * Serves the "kelvor_app/windows_util" method channel. HandleMethodCall picks the method by name
 * and hands it to the privilege, elevated-restart, WebRTC-policy and logon-task functions,
 * replying with their boolean result; unknown names get NotImplemented and a missing policy gets
 * an error.
 */
#include "windows_util_channel.h"

#include <string>

#include "elevated_restart.h"
#include "logon_task.h"
#include "privilege.h"
#include "webrtc_policy.h"

namespace {

// Returns null when there are no arguments, when they are not a map, or when the string key is
// missing.
const flutter::EncodableValue* MapValue(const MethodCall& call, const char* key) {
  const auto* map = call.arguments() != nullptr
                        ? std::get_if<flutter::EncodableMap>(call.arguments())
                        : nullptr;
  if (map == nullptr) return nullptr;
  const auto it = map->find(flutter::EncodableValue(std::string(key)));
  return it == map->end() ? nullptr : &it->second;
}

}  // namespace

WindowsUtilChannel::WindowsUtilChannel(flutter::FlutterEngine* engine)
    : channel_(engine->messenger(), "kelvor_app/windows_util", this) {}

WindowsUtilChannel::~WindowsUtilChannel() = default;

void WindowsUtilChannel::HandleMethodCall(const MethodCall& call,
                                          std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method_name();
  if (method == "isAdmin") {
    result->Success(flutter::EncodableValue(IsRunningAsAdmin()));
  } else if (method == "restartAsAdmin") {
    bool launched = false;
    // The reply goes out before the exit is scheduled, so the caller gets its answer first.
    result->Success(flutter::EncodableValue(RestartAsAdministrator(&launched)));
    // The new elevated instance takes over once this one has gone.
    if (launched) ScheduleExitAfterRestart();
  } else if (method == "applyWebRtcPolicy") {
    const flutter::EncodableValue* value = MapValue(call, "policy");
    const auto* policy = value != nullptr ? std::get_if<std::string>(value) : nullptr;
    // A missing, non-string or empty policy is an argument error; any other unknown spelling
    // reaches ApplyWebRtcPolicy, which answers false.
    if (policy == nullptr || policy->empty()) {
      result->Error("INVALID_ARGS", "policy is required");
      return;
    }
    result->Success(flutter::EncodableValue(ApplyWebRtcPolicy(*policy)));
  } else if (method == "clearWebRtcPolicy") {
    result->Success(flutter::EncodableValue(ClearWebRtcPolicy()));
  } else if (method == "isLaunchAtStartup") {
    result->Success(flutter::EncodableValue(IsLaunchAtStartup()));
  } else if (method == "setLaunchAtStartup") {
    const flutter::EncodableValue* value = MapValue(call, "enabled");
    const auto* enabled = value != nullptr ? std::get_if<bool>(value) : nullptr;
    // A missing or non-boolean "enabled" counts as false, so such a call turns launch at startup
    // off.
    result->Success(flutter::EncodableValue(SetLaunchAtStartup(enabled != nullptr && *enabled)));
  } else {
    // Any other method name is reported as not implemented.
    result->NotImplemented();
  }
}
