/*
 * Builds the view as a hidden popup host window with a child view window under it. The view object
 * reaches the child's window procedure as its creation parameter. On WM_NCCREATE the procedure
 * stores the handle in the object; on WM_NCDESTROY it clears it, so window() turns null whenever
 * the child is destroyed. The destructor destroys whichever windows still exist.
 */
#include "view.h"

#include "module_instance.h"

namespace {

constexpr wchar_t kViewClass[] = L"KELVOR_FLUTTER_VIEW";
constexpr wchar_t kHostClass[] = L"KELVOR_FLUTTER_VIEW_HOST";

bool RegisterViewClasses(WNDPROC view_proc) {
  // The lambda runs once per process, so only the first caller's window procedure is used and a
  // failed registration is never retried.
  static const bool registered = [view_proc] {
    WNDCLASSW view{};
    // These styles repaint the whole view on resize, and the black brush is what the erase in
    // Redraw paints.
    view.style = CS_HREDRAW | CS_VREDRAW;
    view.lpfnWndProc = view_proc;
    view.hInstance = kelvor::engine::ModuleInstance();
    view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    view.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    view.lpszClassName = kViewClass;
    WNDCLASSW host{};
    host.lpfnWndProc = DefWindowProcW;
    host.hInstance = kelvor::engine::ModuleInstance();
    host.lpszClassName = kHostClass;
    return RegisterClassW(&view) != 0 && RegisterClassW(&host) != 0;
  }();
  return registered;
}

}  // namespace

std::unique_ptr<FlutterDesktopView> FlutterDesktopView::Create(int width, int height) {
  if (!RegisterViewClasses(ViewProc)) return nullptr;
  std::unique_ptr<FlutterDesktopView> view(new FlutterDesktopView());
  view->host_ = CreateWindowExW(0, kHostClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                kelvor::engine::ModuleInstance(), nullptr);
  if (view->host_ == nullptr) return nullptr;
  // The return value is not needed, because ViewProc sets window_ during this call. On failure,
  // the unique_ptr destroys the view and its destructor destroys the host.
  CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                  width, height, view->host_, nullptr, kelvor::engine::ModuleInstance(),
                  view.get());
  if (view->window_ == nullptr) return nullptr;
  return view;
}

FlutterDesktopView::~FlutterDesktopView() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (host_ != nullptr) DestroyWindow(host_);
}

void FlutterDesktopView::Redraw() {
  if (window_ != nullptr) InvalidateRect(window_, nullptr, TRUE);
}

LRESULT CALLBACK FlutterDesktopView::ViewProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* view = static_cast<FlutterDesktopView*>(
        reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    view->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  } else if (message == WM_NCDESTROY) {
    if (auto* view = reinterpret_cast<FlutterDesktopView*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      view->window_ = nullptr;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
