// One KELVOR per logon: a second start hands over to the window titled
// "ORMELA" that EnumWindows lists first and leaves at once.
#include <gtest/gtest.h>

#include <windows.h>

#include "foreign_window.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/fake_records.h"
#include "shell_fixture.h"

namespace kelvor::e2e {
namespace {

// The first "ORMELA" window in EnumWindows order, whoever owns it.
HWND FirstOrmelaWindow() {
  std::vector<HWND> windows = FindTopLevelWindows(L"ORMELA");
  return windows.empty() ? nullptr : windows.front();
}

class SingleInstanceTest : public KelvorShellTest {
 protected:
  // The first instance, shown, so that it can be minimised and activated.
  HWND StartFirstInstance() {
    if (!run_.StartAndWaitForWindow()) return nullptr;
    HWND window = run_.Window();
    if (window == nullptr) return nullptr;
    run_.driver().SendFirstFrame();
    if (!WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 10s)) return nullptr;
    return window;
  }

  // Starts a second KELVOR.exe from the same folder and expects it to be
  // gone with 0 without having built an engine. Its fakes record apart
  // from the first instance's.
  void RunSecondInstance() {
    driver::Driver second_driver;
    LaunchOptions options;
    options.environment[L"KELVOR_FAKE_RECORDS"] = second_records().wstring();
    Process second = run_.StartAnother(second_driver, options);
    EXPECT_EQ(second.WaitExit(10s), std::optional<DWORD>(0))
        << ReadFileText(run_.folder().records() / L"another.stderr.txt");
    EXPECT_FALSE(second_driver.WaitForConnection(500ms)) << "the second instance made an engine";
  }

  std::filesystem::path second_records() { return run_.folder().records() / L"second"; }
};

TEST_F(SingleInstanceTest, SecondStartRestoresAndForegroundsTheFirstAndTouchesNothing) {
  HWND first = StartFirstInstance();
  ASSERT_NE(first, nullptr);
  ShowWindow(first, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(first) != FALSE; }, 5s));
  // Minimising alone leaves the window in front under Wine.
  ForeignWindow other_program(L"another program");
  SetForegroundWindow(other_program.handle());
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == other_program.handle(); }, 5s));
  // The first instance had its chance to write; from here on any key is the
  // second instance's.
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);

  RunSecondInstance();

  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(first) && GetForegroundWindow() == first; }, 5s))
      << "iconic " << IsIconic(first) << ", foreground " << GetForegroundWindow();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
  EXPECT_TRUE(fakes::ReadRecords(second_records()).empty()) << "the second instance ran a tool";
  EXPECT_TRUE(run_.process().Running());
}

TEST_F(SingleInstanceTest, SecondStartForegroundsTheOrmelaWindowListedFirst) {
  HWND first = StartFirstInstance();
  ASSERT_NE(first, nullptr);
  ForeignWindow foreign(L"ORMELA");
  ASSERT_NE(foreign.handle(), nullptr);
  // Wine lists a newer top-level window first, hidden or not.
  ASSERT_EQ(FirstOrmelaWindow(), foreign.handle());
  SetForegroundWindow(first);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == first; }, 5s));

  RunSecondInstance();

  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == foreign.handle(); }, 5s))
      << "foreground " << GetForegroundWindow() << ", first instance " << first;
}

}  // namespace
}  // namespace kelvor::e2e
