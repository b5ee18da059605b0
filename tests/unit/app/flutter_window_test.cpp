/*
 * Tests FlutterWindow on this thread's real message loop, using a project folder built in the
 * temporary directory. Creation must fail when the engine files are missing. A created window must
 * host a view that fills its client area and stay hidden until the loop makes it visible. Closing
 * must release the window, the view and, once the window object is gone, the window class.
 */
#include "flutter_window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data folder of its own in the temporary folder, with the files the
// engine insists on.
class DataFolder {
 public:
  // The folder name includes the process id so concurrent test processes do not collide. Any
  // leftovers are removed first. A complete folder adds the asset folder and two files with tiny
  // text contents.
  explicit DataFolder(bool complete) {
    root_ = fs::temp_directory_path() /
            ("kelvor_app_test_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    if (complete) {
      fs::create_directories(root_ / "data" / "flutter_assets");
      std::ofstream(root_ / "data" / "icudtl.dat") << "icu";
      std::ofstream(root_ / "data" / "app.so") << "aot";
    }
  }
  // The error_code overload keeps cleanup from throwing in a destructor.
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The project is pointed at the data subfolder, not the root.
  std::wstring path() const { return (root_ / "data").wstring(); }

 private:
  fs::path root_;
};

// Runs this thread's message loop until `done` holds or 10 s have passed.
template <typename Condition>
bool PumpUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    // Drains every queued message, then sleeps up to 10 ms or until input arrives before checking
    // again. Returns false once 10 s have passed.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Returns the top child in z-order, or nullptr if there is none.
HWND FirstChild(HWND parent) { return GetWindow(parent, GW_CHILD); }

TEST(FlutterWindowTest, CreateFailsWithoutTheEngineFiles) {
  DataFolder data(/*complete=*/false);
  FlutterWindow window{flutter::DartProject(data.path())};
  EXPECT_FALSE(window.Create(L"KELVOR test", {10, 10}, {400, 300}));
}

TEST(FlutterWindowTest, HostsTheViewAndShowsOnlyAfterTheFirstFrame) {
  DataFolder data(/*complete=*/true);
  FlutterWindow window{flutter::DartProject(data.path())};
  ASSERT_TRUE(window.Create(L"KELVOR test", {10, 10}, {400, 300}));
  HWND handle = window.GetHandle();
  // Checked right after Create, before any message has been pumped.
  EXPECT_FALSE(IsWindowVisible(handle));

  HWND view = FirstChild(handle);
  ASSERT_NE(view, nullptr);
  RECT client{};
  GetClientRect(handle, &client);
  RECT view_rect{};
  GetWindowRect(view, &view_rect);
  // Converts the view's screen rectangle into the parent's client coordinates; only the sizes are
  // compared.
  MapWindowPoints(HWND_DESKTOP, handle, reinterpret_cast<POINT*>(&view_rect), 2);
  EXPECT_EQ(view_rect.right - view_rect.left, client.right - client.left);
  EXPECT_EQ(view_rect.bottom - view_rect.top, client.bottom - client.top);

  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(handle) != FALSE; }));
}

// Closing runs OnDestroy from WM_DESTROY; the destructor then finds
// everything released already.
TEST(FlutterWindowTest, CloseThenDestructionReleasesEverythingOnce) {
  DataFolder data(/*complete=*/true);
  {
    FlutterWindow window{flutter::DartProject(data.path())};
    ASSERT_TRUE(window.Create(L"KELVOR test", {10, 10}, {400, 300}));
    HWND view = FirstChild(window.GetHandle());
    ASSERT_NE(view, nullptr);
    // SendMessageW runs the close synchronously, so the handle is already cleared and the view
    // destroyed when it returns.
    SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_FALSE(IsWindow(view));
  }
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  // The class lookup must fail after destruction, which shows the window class was unregistered.
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"FLUTTER_RUNNER_WIN32_WINDOW", &info));
}

}  // namespace
