/*
 * Creates the program's top-level window, registering its class once. The window procedure links
 * each native window to its Win32Window through the creation parameter and then forwards messages
 * to MessageHandler. A global count of live objects decides when the class is unregistered. Sizes
 * are given in logical pixels and scaled by the monitor's DPI. The title bar follows the user's
 * app theme.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <flutter_windows.h>

namespace {

// Older SDK headers lack the name; the value is fixed by the system.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

// The same class name is used at registration, creation and unregistration.
constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
// Resource id of the icon, used both by the class and by the per-window icons.
constexpr int kAppIconId = 101;
// Logical pixels are defined at this DPI, so a monitor at 144 DPI gives a scale of 1.5.
constexpr double kBaseDpi = 96.0;

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";

// Win32Window objects alive. The class is unregistered only at zero, so a
// window object can be re-created after its native window went away.
int g_live_windows = 0;

// Registers the window class on first use; lives for the whole process.
class WindowClassRegistrar {
 public:
  // A function-local static, built on first call and kept until the process ends.
  static WindowClassRegistrar& Instance() {
    static WindowClassRegistrar registrar;
    return registrar;
  }

  // The window procedure is used only on the call that registers the class; later calls just
  // return the name.
  const wchar_t* ClassName(WNDPROC window_proc) {
    if (!class_registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = window_proc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIconId));
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.lpszClassName = kWindowClassName;
      // A failure shows as CreateWindowExW failing.
      RegisterClassW(&window_class);
      // Set even when registration failed, so a failed registration is not retried until
      // Unregister.
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  // Clears the flag so the next ClassName call registers the class again.
  void Unregister() {
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
    class_registered_ = false;
  }

 private:
  bool class_registered_ = false;
};

// Truncates toward zero: 101 logical pixels at a scale of 1.25 gives 126.
int ScaleToInt(int logical, double scale_factor) {
  return static_cast<int>(logical * scale_factor);
}

// Lets the title bar and borders follow the monitor's DPI where the system
// offers it; systems without the function are left as they are.
void EnableNonClientDpiScalingIfAvailable(HWND window) {
  // Looks the function up at run time, so the program still starts where User32 does not export
  // it.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(window);
  // Pairs the LoadLibraryA above so the module's reference count is restored.
  FreeLibrary(user32);
}

// Loads the icon at the size the system metrics give for that kind of icon.
void SetAppIcon(HWND window, WPARAM which, int width_metric, int height_metric) {
  auto icon = static_cast<HICON>(LoadImageW(
      GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
      GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), LR_DEFAULTCOLOR));
  if (icon != nullptr) SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

// Stretches the child over the whole client rectangle and repaints it.
void FitToClientArea(HWND child, const RECT& client) {
  MoveWindow(child, client.left, client.top, client.right - client.left,
             client.bottom - client.top, TRUE);
}

}  // namespace

// Counted in the constructor so the class stays registered while any object exists, even one
// without a native window.
Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window() {
  // The count drops before Destroy, so the destructor of the last object unregisters the class.
  --g_live_windows;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
  // Ends any earlier native window first, calling OnDestroy, so a second Create replaces the
  // window.
  Destroy();

  const wchar_t* class_name = WindowClassRegistrar::Instance().ClassName(WndProc);

  // The monitor is picked from the unscaled logical origin.
  HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const double scale = FlutterDesktopGetDpiForMonitor(monitor) / kBaseDpi;

  // `this` travels as the creation parameter for WndProc to pick up on WM_NCCREATE; without
  // WS_VISIBLE the window stays hidden until Show.
  HWND window = CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW,
                                ScaleToInt(origin.x, scale), ScaleToInt(origin.y, scale),
                                ScaleToInt(size.width, scale), ScaleToInt(size.height, scale),
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
  // window_handle_ was already set during WM_NCCREATE if creation got that far.
  if (window == nullptr) return false;

  SetAppIcon(window, ICON_BIG, SM_CXICON, SM_CYICON);
  SetAppIcon(window, ICON_SMALL, SM_CXSMICON, SM_CYSMICON);
  UpdateTheme(window);

  // OnCreate runs only once the window exists and its icons and theme are set.
  return OnCreate();
}

bool Win32Window::Show() { return ShowWindow(window_handle_, SW_SHOWNORMAL); }

void Win32Window::Destroy() {
  // OnDestroy runs even when there is no native window, as on the first Create.
  OnDestroy();
  if (window_handle_ != nullptr) {
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  // While other objects live the class stays registered for them.
  if (g_live_windows == 0) WindowClassRegistrar::Instance().Unregister();
}

void Win32Window::SetChildContent(HWND content) {
  // Kept so that WM_SIZE and WM_ACTIVATE can refit and refocus the child later.
  child_content_ = content;
  SetParent(content, window_handle_);
  FitToClientArea(content, GetClientArea());
  SetFocus(content);
}

void Win32Window::SetQuitOnClose(bool quit_on_close) { quit_on_close_ = quit_on_close; }

RECT Win32Window::GetClientArea() {
  RECT client{};
  GetClientRect(window_handle_, &client);
  return client;
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

LRESULT CALLBACK Win32Window::WndProc(HWND const window, UINT const message,
                                      WPARAM const wparam, LPARAM const lparam) noexcept {
  // WM_NCCREATE arrives during CreateWindowExW, before it returns; storing the object in
  // GWLP_USERDATA lets every later message reach it.
  if (message == WM_NCCREATE) {
    auto* create_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create_struct->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientDpiScalingIfAvailable(window);
    self->window_handle_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Messages that come before WM_NCCREATE find no object and get the default handling.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) return self->MessageHandler(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT const message, WPARAM const wparam,
                                    LPARAM const lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // The window is already going; Destroy must not destroy it again.
      window_handle_ = nullptr;
      // With window_handle_ already null, Destroy only runs OnDestroy and the class check.
      Destroy();
      if (quit_on_close_) PostQuitMessage(0);
      return 0;

    // lparam points at the rectangle the system suggests for the new DPI; applying it keeps the
    // window's logical size.
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE:
      // Refits the child whenever the client area changes size.
      if (child_content_ != nullptr) FitToClientArea(child_content_, GetClientArea());
      return 0;

    case WM_ACTIVATE:
      // Sends keyboard focus back to the child whenever the window is activated.
      if (child_content_ != nullptr) SetFocus(child_content_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      // Re-reads the app theme when the system colours change.
      UpdateTheme(window);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Reads the user's app theme from HKCU; a value of 0 means dark.
void UpdateTheme(HWND const window) {
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue,
                   RRF_RT_REG_DWORD, nullptr, &light_theme, &size) != ERROR_SUCCESS) {
    // With the value absent or unreadable the title bar keeps whatever it had.
    return;
  }
  const BOOL dark_title_bar = light_theme == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark_title_bar,
                        sizeof(dark_title_bar));
}
