// Owns an engine running with a view of the given size.
#ifndef KELVOR_FLUTTER_FLUTTER_VIEW_CONTROLLER_H_
#define KELVOR_FLUTTER_FLUTTER_VIEW_CONTROLLER_H_

#include <windows.h>

#include <memory>
#include <optional>

#include "dart_project.h"
#include "flutter_engine.h"
#include "flutter_view.h"
#include "flutter_windows.h"

namespace flutter {

class FlutterViewController {
 public:
  // engine() and view() are null when the engine or its view could not be
  // made; the caller checks them before going on.
  FlutterViewController(int width, int height, const DartProject& project);

  // Destroys the controller and, with it, the engine.
  virtual ~FlutterViewController();

  FlutterViewController(FlutterViewController const&) = delete;
  FlutterViewController& operator=(FlutterViewController const&) = delete;

  FlutterEngine* engine() const { return engine_.get(); }
  FlutterView* view() const { return view_.get(); }

  void ForceRedraw();

  // The engine's answer when it handled the top-level window's message.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  // Declared first so it is destroyed last, after the controller it served.
  std::unique_ptr<FlutterEngine> engine_;
  FlutterDesktopViewControllerRef controller_ = nullptr;
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_FLUTTER_VIEW_CONTROLLER_H_
