// Where the window appears and how its view follows it. Needs a screen
// larger than the window: the test bed runs this binary under Xvfb with
// Wine's x11 driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <sstream>
#include <string>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "shell_fixture.h"

namespace kelvor::e2e {
namespace {

// Wine takes the screen's DPI from this value when a process starts.
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

std::string Describe(const RECT& r) {
  std::ostringstream text;
  text << "(" << r.left << "," << r.top << ") " << r.right - r.left << "x" << r.bottom - r.top;
  return text.str();
}

class GeometryTest : public KelvorShellTest {
 protected:
  void SetUp() override {
    KelvorShellTest::SetUp();
    // KELVOR is per-monitor aware; so is this thread, so that no rectangle
    // it reads is scaled on the way.
    previous_awareness_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  void TearDown() override {
    SetThreadDpiAwarenessContext(previous_awareness_);
    KelvorShellTest::TearDown();
  }

 private:
  DPI_AWARENESS_CONTEXT previous_awareness_ = nullptr;
};

struct DpiCase {
  DWORD log_pixels;
  RECT expected;  // origin (10,10) and 1280x720, times DPI/96, truncated
};

void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.log_pixels << " DPI"; }

class WindowPlacementTest : public GeometryTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(WindowPlacementTest, OriginAndSizeScaleWithTheMonitorDpi) {
  ScopedDword dpi(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, GetParam().log_pixels);
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  HWND window = run_.Window();
  ASSERT_NE(window, nullptr);

  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_TRUE(EqualRect(&rect, &GetParam().expected))
      << Describe(rect) << ", expected " << Describe(GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    LogPixels, WindowPlacementTest,
    ::testing::Values(DpiCase{96, {10, 10, 10 + 1280, 10 + 720}},
                      DpiCase{120, {12, 12, 12 + 1600, 12 + 900}},
                      DpiCase{144, {15, 15, 15 + 1920, 15 + 1080}}),
    [](const ::testing::TestParamInfo<DpiCase>& info) {
      return std::to_string(info.param.log_pixels) + "Dpi";
    });

TEST_F(GeometryTest, ViewFillsTheClientAreaAfterAResize) {
  ScopedDword dpi(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, 96);
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  HWND window = run_.Window();
  ASSERT_NE(window, nullptr);
  run_.driver().SendFirstFrame();
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 10s));
  HWND view = ChildWindowOfClass(window, L"KELVOR_FLUTTER_VIEW");
  ASSERT_NE(view, nullptr);

  auto view_fills_client = [&] {
    RECT client{};
    GetClientRect(window, &client);
    RECT view_rect = WindowRectIn(view, window);
    return EqualRect(&client, &view_rect) != FALSE;
  };
  EXPECT_TRUE(view_fills_client());

  ASSERT_TRUE(SetWindowPos(window, nullptr, 40, 30, 900, 500, SWP_NOZORDER | SWP_NOACTIVATE));
  RECT resized{};
  GetWindowRect(window, &resized);
  EXPECT_EQ(Describe(resized), "(40,30) 900x500");
  EXPECT_TRUE(WaitUntil(view_fills_client, 5s))
      << "view " << Describe(WindowRectIn(view, window));
}

}  // namespace
}  // namespace kelvor::e2e
