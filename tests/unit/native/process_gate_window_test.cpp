// The process's start-up cleanup gate as the window uses it: the window
// starts it on creation and, when closed, waits for the task before it
// takes the managers down. Each test runs in a process of its own, so the
// process-wide gate starts idle every time.
#include "flutter_window.h"
#include "startup_cleanup.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A data folder with the files the engine insists on.
class DataFolder {
 public:
  DataFolder() {
    root_ = fs::temp_directory_path() /
            ("kelvor_gate_window_test_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "flutter_assets");
    std::ofstream(root_ / "data" / "icudtl.dat") << "icu";
    std::ofstream(root_ / "data" / "app.so") << "aot";
  }
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::wstring path() const { return (root_ / "data").wstring(); }

 private:
  fs::path root_;
};

TEST(ProcessGateTest, WaitBeforeAnyStartReturnsAtOnce) {
  const auto start = Clock::now();
  WaitStartupCleanup(8000);
  EXPECT_LT(Clock::now() - start, milliseconds(200));
  JoinStartupCleanup();
}

TEST(ProcessGateTest, WindowCreationStartsTheProcessCleanup) {
  DataFolder data;
  FlutterWindow window{flutter::DartProject(data.path())};
  ASSERT_TRUE(window.Create(L"KELVOR gate test", {10, 10}, {400, 300}));
  std::atomic<bool> later_task_ran{false};
  StartStartupCleanup([&] { later_task_ran = true; });
  SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(later_task_ran);
}

// Runs once, from inside the next window creation of this thread.
std::function<void()> on_next_window;

LRESULT CALLBACK OnWindowCreation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && on_next_window) std::exchange(on_next_window, nullptr)();
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A task still running when the window is closed: closing blocks until it
// has ended, and only then are the managers deleted. Create joins the gate
// once before it makes the native window, so the slow task is started from
// inside that window's creation, just before OnCreate would start its own.
TEST(ProcessGateTest, ClosingTheWindowWaitsForTheRunningCleanup) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> task_finished{false};
  on_next_window = [&] {
    StartStartupCleanup([&] {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return release; });
      task_finished = true;
    });
  };
  HHOOK hook = SetWindowsHookExW(WH_CBT, OnWindowCreation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);

  DataFolder data;
  FlutterWindow window{flutter::DartProject(data.path())};
  const bool created = window.Create(L"KELVOR gate test", {10, 10}, {400, 300});
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(created);
  ASSERT_EQ(on_next_window, nullptr);
  EXPECT_FALSE(task_finished);

  constexpr milliseconds kTaskRest(700);
  std::thread releaser([&] {
    std::this_thread::sleep_for(kTaskRest);
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    released.notify_all();
  });
  const auto closing = Clock::now();
  SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  const auto closed = Clock::now();
  releaser.join();

  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_TRUE(task_finished);
  EXPECT_GE(closed - closing, kTaskRest - milliseconds(50));
}

}  // namespace
