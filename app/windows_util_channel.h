// The channel "kelvor_app/windows_util": questions and requests about the
// Windows host (elevation, elevated restart, the browsers' WebRTC policy,
// starting at logon). Every call is answered at once, on the main thread,
// with a bool or an argument error.
#ifndef KELVOR_APP_WINDOWS_UTIL_CHANNEL_H_
#define KELVOR_APP_WINDOWS_UTIL_CHANNEL_H_

#include <flutter/flutter_engine.h>

#include <memory>

#include "channel_handlers.h"

class WindowsUtilChannel {
 public:
  explicit WindowsUtilChannel(flutter::FlutterEngine* engine);
  // Releases the channel.
  ~WindowsUtilChannel();

  WindowsUtilChannel(const WindowsUtilChannel&) = delete;
  WindowsUtilChannel& operator=(const WindowsUtilChannel&) = delete;

  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

 private:
  OwnedMethodChannel channel_;
};

#endif  // KELVOR_APP_WINDOWS_UTIL_CHANNEL_H_
