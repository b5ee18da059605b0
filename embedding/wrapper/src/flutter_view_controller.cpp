/*
 * Creates an engine, passes its ownership to the C view controller and wraps the controller's
 * view. On any failure engine_ is reset, so a null engine() tells the caller that setup failed.
 * Once setup succeeds, the FlutterEngine still serves the messenger and registrars but no longer
 * destroys the engine.
 */
#include "flutter/flutter_view_controller.h"

#include <iostream>

namespace flutter {

FlutterViewController::FlutterViewController(int width, int height, const DartProject& project) {
  engine_ = std::make_unique<FlutterEngine>(project);
  if (!engine_->engine()) {
    std::cerr << "Failed to create the engine." << std::endl;
    engine_.reset();
    return;
  }
  // After RelinquishEngine, engine_ no longer destroys the engine, so the reset below does not
  // destroy it a second time.
  controller_ = FlutterDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (!controller_) {
    // The C API has already destroyed the engine it was given.
    std::cerr << "Failed to create the view controller." << std::endl;
    engine_.reset();
    return;
  }
  FlutterDesktopViewRef view = FlutterDesktopViewControllerGetView(controller_);
  // A missing view leaves view_ null while the engine and controller stay.
  if (view) view_ = std::make_unique<FlutterView>(view);
}

FlutterViewController::~FlutterViewController() {
  if (controller_) FlutterDesktopViewControllerDestroy(controller_);
}

void FlutterViewController::ForceRedraw() {
  if (controller_) FlutterDesktopViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                                       WPARAM wparam,
                                                                       LPARAM lparam) {
  if (!controller_) return std::nullopt;
  LRESULT result = 0;
  // result is returned only when the call reports the message handled; otherwise the 0 is dropped
  // and nullopt is returned.
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wparam,
                                                           lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter
