/*
 * Opens a top-level window on a worker thread that owns its message loop. The constructor blocks
 * on a manual-reset event until that thread has tried to create the window, so handle() holds the
 * window, or null on failure, once construction returns. The destructor posts WM_CLOSE, and
 * default handling destroys the window. WM_DESTROY then posts a quit message, the loop ends, and
 * the join returns.
 */
#include "foreign_window.h"

namespace kelvor::e2e {
namespace {

constexpr wchar_t kClassName[] = L"KELVOR_E2E_FOREIGN_WINDOW";

LRESULT CALLBACK ForeignWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterForeignWindowClass() {
  // The class is registered once per process; a failed registration is never retried and leaves
  // every later window null.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ForeignWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
}

}  // namespace

ForeignWindow::ForeignWindow(std::wstring title)
    : created_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = std::thread([this, title = std::move(title)] { Run(title); });
  WaitForSingleObject(created_.get(), INFINITE);
}

ForeignWindow::~ForeignWindow() {
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

void ForeignWindow::Run(std::wstring title) {
  RegisterForeignWindowClass();
  window_ = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetEvent(created_.get());
  if (window_ == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace kelvor::e2e
