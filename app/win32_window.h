// The program's plain Win32 top-level window: DPI-aware, following the
// system's light or dark app theme, hosting one child window (the Flutter
// view) over its client area. Subclasses fill the virtual hooks.
#ifndef KELVOR_APP_WIN32_WINDOW_H_
#define KELVOR_APP_WIN32_WINDOW_H_

#include <windows.h>

#include <string>

class Win32Window {
 public:
  // Logical pixels (96 DPI).
  struct Point {
    int x;
    int y;
    Point(int x, int y) : x(x), y(y) {}
  };

  // Logical pixels (96 DPI).
  struct Size {
    int width;
    int height;
    Size(int width, int height) : width(width), height(height) {}
  };

  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window, hidden, with origin and size in logical
  // pixels scaled by the DPI of the monitor nearest to the origin. Returns
  // the result of OnCreate, or false when no window could be made.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window; returns ShowWindow's result.
  bool Show();

  // Ends the native window, and unregisters the window class once no
  // Win32Window object is alive any more.
  void Destroy();

  // Makes `content` a child of this window filling its client area.
  void SetChildContent(HWND content);

  // The native window, or null while none exists.
  HWND GetHandle() const { return window_handle_; }

  // When true, destroying the window posts WM_QUIT and so ends the loop.
  void SetQuitOnClose(bool quit_on_close);

  RECT GetClientArea();

 protected:
  // Handles the window's messages; the base resizes the child, follows DPI
  // and theme changes and ends the window on WM_DESTROY.
  virtual LRESULT MessageHandler(HWND window, UINT const message, WPARAM const wparam,
                                 LPARAM const lparam) noexcept;

  // Called when the native window exists; false makes Create fail.
  virtual bool OnCreate();

  // Called when the native window goes away, and at the start of every
  // Create: overrides must cope with nothing to release and with a second
  // call.
  virtual void OnDestroy();

 private:
  // The window procedure of the class; routes messages to the object that
  // WM_NCCREATE attached to the window.
  static LRESULT CALLBACK WndProc(HWND const window, UINT const message, WPARAM const wparam,
                                  LPARAM const lparam) noexcept;

  bool quit_on_close_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

// Sets the dark title bar when "AppsUseLightTheme" says the app theme is
// dark; leaves the title bar alone when the value is absent.
void UpdateTheme(HWND const window);

#endif  // KELVOR_APP_WIN32_WINDOW_H_
