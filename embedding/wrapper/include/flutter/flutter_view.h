// The engine's view: the child window the user interface is drawn in.
#ifndef KELVOR_FLUTTER_FLUTTER_VIEW_H_
#define KELVOR_FLUTTER_FLUTTER_VIEW_H_

#include <windows.h>

#include "flutter_windows.h"

namespace flutter {

class FlutterView {
 public:
  explicit FlutterView(FlutterDesktopViewRef view) : view_(view) {}
  virtual ~FlutterView() = default;

  FlutterView(FlutterView const&) = delete;
  FlutterView& operator=(FlutterView const&) = delete;

  HWND GetNativeWindow() { return FlutterDesktopViewGetHWND(view_); }

 private:
  FlutterDesktopViewRef view_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_FLUTTER_VIEW_H_
