// The blank Flutter view: a child window parked under a hidden host window
// until the runner makes it a child of its own window (SetParent).
#ifndef KELVOR_ENGINE_VIEW_H_
#define KELVOR_ENGINE_VIEW_H_

#include <windows.h>

#include <memory>

#include "engine.h"

struct FlutterDesktopView {
 public:
  // Null when the windows cannot be made.
  static std::unique_ptr<FlutterDesktopView> Create(int width, int height);
  ~FlutterDesktopView();
  FlutterDesktopView(const FlutterDesktopView&) = delete;
  FlutterDesktopView& operator=(const FlutterDesktopView&) = delete;

  // Null once the window is gone (its new parent may have taken it along).
  HWND window() const { return window_; }
  void Redraw();

 private:
  FlutterDesktopView() = default;
  static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND host_ = nullptr;
  HWND window_ = nullptr;
};

struct FlutterDesktopViewController {
  std::unique_ptr<FlutterDesktopEngine> engine;
  std::unique_ptr<FlutterDesktopView> view;
};

#endif  // KELVOR_ENGINE_VIEW_H_
