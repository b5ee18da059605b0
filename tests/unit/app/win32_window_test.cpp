/*
 * Tests the Win32Window base through ProbeWindow, which counts the OnCreate and OnDestroy hooks
 * and can make OnCreate fail. Create must register the window class, make a hidden titled window
 * scaled by the monitor's DPI, and run OnDestroy once before OnCreate; Show then makes the window
 * visible. Other tests cover moving content in with SetChildContent and keeping it over the client
 * area across resizes, WM_DPICHANGED, clearing the handle when the window is destroyed from
 * outside, and quit on close. They also check that the class stays registered while any window
 * object lives.
 */
#include "win32_window.h"

#include <gtest/gtest.h>

#include <flutter_windows.h>

#include <memory>
#include <string>

namespace {

// The class name Create is expected to register; ClassRegistered looks it up for this module.
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

bool ClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  // True only while the class is registered for this module's instance.
  return GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info) != FALSE;
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Where a child window sits, in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT rect = WindowRect(child);
  // Two points are passed because a RECT is laid out as its top-left and bottom-right POINTs. Both
  // are converted from screen coordinates to the parent's client coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void ExpectSameRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

// Counts the hooks so the tests can see when the base calls them.
class ProbeWindow : public Win32Window {
 public:
  using Win32Window::GetClientArea;

  int on_create_calls = 0;
  int on_destroy_calls = 0;
  // A copy of on_destroy_calls taken inside OnCreate; -1 means OnCreate never ran.
  int on_destroy_calls_seen_by_on_create = -1;
  // What OnCreate returns, so a test can make Create fail.
  bool on_create_result = true;

 protected:
  bool OnCreate() override {
    ++on_create_calls;
    on_destroy_calls_seen_by_on_create = on_destroy_calls;
    return on_create_result;
  }
  void OnDestroy() override { ++on_destroy_calls; }
};

// Content the way the engine makes its view: a child of a hidden host
// window until SetChildContent moves it.
class ContentWindow {
 public:
  // The host has no WS_VISIBLE, so the content starts inside a hidden window.
  ContentWindow() {
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    content_ = CreateWindowExW(0, L"STATIC", L"content", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                               host_, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // Once SetChildContent has moved the content under another window, destroying that window takes
  // the content with it, hence the IsWindow check.
  ~ContentWindow() {
    if (IsWindow(content_)) DestroyWindow(content_);
    DestroyWindow(host_);
  }

  HWND get() const { return content_; }

 private:
  HWND host_ = nullptr;
  HWND content_ = nullptr;
};

TEST(Win32WindowTest, CreateMakesAHiddenWindowAtTheDpiScaledPlace) {
  ProbeWindow window;
  const int x = 10, y = 20, width = 400, height = 300;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {x, y}, {width, height}));
  HWND handle = window.GetHandle();
  ASSERT_NE(handle, nullptr);

  wchar_t class_name[64] = {};
  GetClassNameW(handle, class_name, 64);
  EXPECT_STREQ(class_name, kClassName);
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"KELVOR test window");
  EXPECT_FALSE(IsWindowVisible(handle));

  // Expected geometry is the logical point and size times the monitor DPI over 96, truncated. At
  // 144 DPI the scale is 1.5, so x 10 becomes 15 and width 400 becomes 600.
  const double scale =
      FlutterDesktopGetDpiForMonitor(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST)) /
      96.0;
  const RECT rect = WindowRect(handle);
  EXPECT_EQ(rect.left, static_cast<int>(x * scale));
  EXPECT_EQ(rect.top, static_cast<int>(y * scale));
  EXPECT_EQ(rect.right - rect.left, static_cast<int>(width * scale));
  EXPECT_EQ(rect.bottom - rect.top, static_cast<int>(height * scale));

  window.Show();
  EXPECT_TRUE(IsWindowVisible(handle));
}

// Create must report OnCreate's false as a failure.
TEST(Win32WindowTest, FailingOnCreateFailsCreate) {
  ProbeWindow window;
  window.on_create_result = false;
  EXPECT_FALSE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
}

TEST(Win32WindowTest, ChildContentStaysOverTheClientArea) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {400, 300}));
  ContentWindow content_window;
  HWND content = content_window.get();
  ASSERT_NE(content, nullptr);

  window.SetChildContent(content);
  EXPECT_EQ(GetParent(content), window.GetHandle());
  ExpectSameRect(ChildRect(content), window.GetClientArea());

  // Resizing the frame must move the content to the new client area. client.right above 400 shows
  // the resize took effect before the rectangles are compared.
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 600, 450, SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT client = window.GetClientArea();
  EXPECT_GT(client.right, 400);
  ExpectSameRect(ChildRect(content), client);
}

TEST(Win32WindowTest, DpiChangeTakesTheSuggestedRectangle) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {300, 200}));
  // The suggested rectangle differs from the created one in both place and size, so matching it
  // shows the handler applied lParam. wParam carries DPI 144 in both words.
  RECT suggested{30, 40, 30 + 450, 40 + 300};
  SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  ExpectSameRect(WindowRect(window.GetHandle()), suggested);
}

// Registration follows window objects, not windows. The class survives destroying first's window
// and then first itself while second lives, although second never created a window. The class is
// unregistered only when the last object goes.
TEST(Win32WindowTest, ClassStaysRegisteredWhileAnObjectLives) {
  auto first = std::make_unique<ProbeWindow>();
  auto second = std::make_unique<ProbeWindow>();
  ASSERT_TRUE(first->Create(L"KELVOR test window", {10, 10}, {200, 100}));
  EXPECT_TRUE(ClassRegistered());

  first->Destroy();
  EXPECT_EQ(first->GetHandle(), nullptr);
  EXPECT_TRUE(ClassRegistered());

  first.reset();
  EXPECT_TRUE(ClassRegistered());
  second.reset();
  EXPECT_FALSE(ClassRegistered());
}

// Destroying the window from outside must clear the object's handle, and the object must then be
// able to create a new window.
TEST(Win32WindowTest, WindowObjectCanCreateAgainAfterItsWindowWentAway) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
  DestroyWindow(window.GetHandle());
  EXPECT_EQ(window.GetHandle(), nullptr);
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
  EXPECT_NE(window.GetHandle(), nullptr);
}

// A value of 1 seen by OnCreate shows Create ran OnDestroy once before OnCreate, when there was
// nothing yet to release.
TEST(Win32WindowTest, OnDestroyRunsBeforeOnCreateWithNothingToRelease) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
  EXPECT_EQ(window.on_create_calls, 1);
  EXPECT_EQ(window.on_destroy_calls_seen_by_on_create, 1);
}

// Counted from the value after Create, since Create itself already ran OnDestroy once.
TEST(Win32WindowTest, ExplicitDestroyCallsOnDestroyTwice) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
  const int before = window.on_destroy_calls;
  window.Destroy();
  EXPECT_EQ(window.on_destroy_calls - before, 2);
}

// Drops messages left in this thread's queue, and says whether WM_QUIT was
// among them.
bool DrainQuit() {
  bool quit = false;
  MSG message;
  // PM_REMOVE empties the queue fully, so messages from earlier tests do not leak into the next
  // check.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) quit = true;
  }
  return quit;
}

TEST(Win32WindowTest, ClosingPostsQuitOnlyWhenAsked) {
  // Emptied first, so a WM_QUIT left by an earlier test cannot make the first expectation fail.
  DrainQuit();
  {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
    SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_FALSE(DrainQuit());
  }
  ProbeWindow window;
  window.SetQuitOnClose(true);
  ASSERT_TRUE(window.Create(L"KELVOR test window", {10, 10}, {200, 100}));
  const int before = window.on_destroy_calls;
  SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
  // With quit on close set, closing still runs OnDestroy only once.
  EXPECT_EQ(window.on_destroy_calls - before, 1);
  EXPECT_TRUE(DrainQuit());
}

}  // namespace
