#include "setting_change_windows.h"

namespace kelvor::e2e {
namespace {

constexpr wchar_t kListenerClass[] = L"KELVOR_E2E_SETTING_LISTENER";
constexpr wchar_t kHungClass[] = L"KELVOR_E2E_HUNG_WINDOW";

void RegisterClassOnce(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = name;
  RegisterClassW(&window_class);  // fails harmlessly when it exists already
}

}  // namespace

std::uint64_t UtcMicroseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
  return (ticks - kTicksFrom1601To1970) / 10;
}

SettingChangeListener::SettingChangeListener()
    : created_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = std::thread([this] { Run(); });
  WaitForSingleObject(created_.get(), INFINITE);
}

SettingChangeListener::~SettingChangeListener() {
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

std::vector<SettingChangeListener::Change> SettingChangeListener::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

LRESULT CALLBACK SettingChangeListener::WindowProc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  auto* self = reinterpret_cast<SettingChangeListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_SETTINGCHANGE && self != nullptr) {
    Change change;
    if (lparam != 0) change.section = reinterpret_cast<const wchar_t*>(lparam);
    change.time_us = UtcMicroseconds();
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->changes_.push_back(change);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void SettingChangeListener::Run() {
  RegisterClassOnce(kListenerClass, WindowProc);
  window_ = CreateWindowExW(0, kListenerClass, L"KELVOR e2e setting listener", WS_OVERLAPPED, 0, 0,
                            100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  SetEvent(created_.get());
  if (window_ == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HungWindow::HungWindow()
    : created_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = std::thread([this] {
    RegisterClassOnce(kHungClass, DefWindowProcW);
    HWND window = CreateWindowExW(0, kHungClass, L"KELVOR e2e hung window", WS_OVERLAPPED, 0, 0,
                                  100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetEvent(created_.get());
    // Not a message wait: sent messages stay queued until the test ends.
    WaitForSingleObject(wake_.get(), INFINITE);
    if (window != nullptr) DestroyWindow(window);
  });
  WaitForSingleObject(created_.get(), INFINITE);
}

HungWindow::~HungWindow() {
  SetEvent(wake_.get());
  thread_.join();
}

}  // namespace kelvor::e2e
