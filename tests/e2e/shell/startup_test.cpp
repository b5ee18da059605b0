// KELVOR.exe's life as the driver and Win32 see it: what it needs to start,
// how it builds the project, registers the plug-ins and shows its window,
// and how it ends.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "shell_fixture.h"

namespace kelvor::e2e {
namespace {

using ::testing::ElementsAreArray;

// Drives KELVOR.exe through the KelvorShellTest fixture's run_ and checks it from two sides: from
// outside with Win32 calls on its process and window, and from inside through the driver's
// reports, each an event name plus string fields. Window tests check three things: a zero exit on
// close, a window that stays hidden until the driver sends a first frame, and a font reload on
// WM_FONTCHANGE. One test matches registrar and plugin_called reports against a fixed plug-in
// table. Parameterised suites either remove a library from the run folder and expect the start to
// fail, or pass command tails and compare the engine_created fields.
constexpr DWORD kStatusDllNotFound = 0xC0000135;

// Keeps only the event names, in arrival order, so a failure message can print the whole sequence
// compactly.
std::vector<std::string> Events(const std::vector<driver::Report>& reports) {
  std::vector<std::string> events;
  for (const auto& report : reports) events.push_back(report.event);
  return events;
}

// Index of the first report of `event` whose first field is `field`.
std::ptrdiff_t IndexOf(const std::vector<driver::Report>& reports, const std::string& event,
                       const std::string& field) {
  // A report with an empty field list never matches, so fields[0] is read only when it exists.
  auto found = std::find_if(reports.begin(), reports.end(), [&](const driver::Report& r) {
    return r.event == event && !r.fields.empty() && r.fields[0] == field;
  });
  // -1 means absent and callers test for it directly; a found value is the report's position, so
  // comparing two indices orders two events by arrival.
  return found == reports.end() ? -1 : found - reports.begin();
}

// Matches on the event name alone, for events such as redraw and first_frame whose fields are not
// inspected.
std::ptrdiff_t IndexOf(const std::vector<driver::Report>& reports, const std::string& event) {
  auto found = std::find_if(reports.begin(), reports.end(),
                            [&](const driver::Report& r) { return r.event == event; });
  return found == reports.end() ? -1 : found - reports.begin();
}

using StartupTest = KelvorShellTest;

// A normal close must give exit code 0, then the driver link must drop; engine_destroyed is looked
// up with a 0 ms wait, so it must already have arrived before the disconnect.
TEST_F(StartupTest, ClosingTheWindowEndsTheProcessWithZero) {
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  ASSERT_NE(run_.Window(), nullptr);

  EXPECT_EQ(run_.CloseAndWait(), std::optional<DWORD>(0)) << run_.Stderr();
  EXPECT_TRUE(run_.driver().WaitForDisconnect(5s));
  EXPECT_TRUE(run_.driver().WaitForReport("engine_destroyed", 0ms).has_value());
}

TEST_F(StartupTest, WindowStaysHiddenUntilTheFirstFrame) {
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  HWND window = run_.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowClassName(window), L"FLUTTER_RUNNER_WIN32_WINDOW");
  // Exactly one top-level window matching ORMELA may belong to this process, so no second window
  // was created.
  EXPECT_EQ(FindTopLevelWindows(L"ORMELA", run_.process().pid()).size(), 1u);

  // A round trip through KELVOR's message loop: anything the creation
  // posted has run by now.
  SendMessageW(window, WM_NULL, 0, 0);
  // With no first frame sent, the window must still be hidden; the 0 ms wait only inspects reports
  // already received.
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(run_.driver().WaitForReport("first_frame", 0ms).has_value());

  // The driver's first frame makes the engine report first_frame; visibility is polled because the
  // window may be shown after that report arrives.
  ASSERT_TRUE(run_.driver().SendFirstFrame());
  EXPECT_TRUE(run_.driver().WaitForReport("first_frame", 10s).has_value());
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 10s));
}

TEST_F(StartupTest, PluginsRegisterInTableOrderThenTheViewIsRedrawn) {
  struct Plugin {
    std::string name;
    bool outside;  // only the outside stubs report their call
  };
  // The expected registration order; VpnPlugin is the only entry with outside false, so ten of
  // these eleven entries must report plugin_called, which the count check below enforces.
  const std::vector<Plugin> table = {
      {"ConnectivityPlusWindowsPlugin", true},
      {"FlutterV2rayPluginCApi", true},
      {"FileSelectorWindows", true},
      {"FlutterSecureStorageWindowsPlugin", true},
      {"LocalNotifierPlugin", true},
      {"ScreenRetrieverWindowsPluginCApi", true},
      {"SharePlusWindowsPluginCApi", true},
      {"SystemTrayPlugin", true},
      {"UrlLauncherWindows", true},
      {"VpnPlugin", false},
      {"WindowManagerPlugin", true},
  };
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  const std::vector<driver::Report> reports = run_.driver().reports();

  std::vector<std::string> expected_names;
  for (const auto& plugin : table) expected_names.push_back(plugin.name);
  std::vector<std::string> registrar_names;
  // A registrar report with no fields still contributes an empty name, so it keeps its position
  // and makes the sequence comparison fail instead of being skipped.
  for (const auto& report : ReportsOf(reports, "registrar")) {
    registrar_names.push_back(report.fields.empty() ? "" : report.fields[0]);
  }
  EXPECT_THAT(registrar_names, ElementsAreArray(expected_names));

  // Each outside plug-in's entry runs with its own registrar: after that
  // registrar was asked for, before the next one.
  for (size_t i = 0; i < table.size(); ++i) {
    const std::ptrdiff_t registrar = IndexOf(reports, "registrar", table[i].name);
    const std::ptrdiff_t called = IndexOf(reports, "plugin_called", table[i].name);
    // An inside plug-in has no reporting stub, so any plugin_called under its name is wrong.
    if (!table[i].outside) {
      EXPECT_EQ(called, -1) << table[i].name;
      continue;
    }
    ASSERT_NE(called, -1) << table[i].name << " was not called";
    EXPECT_GT(called, registrar) << table[i].name;
    // The last plug-in has no following registrar, so its call is only bounded below by its own
    // registrar.
    if (i + 1 < table.size()) {
      EXPECT_LT(called, IndexOf(reports, "registrar", table[i + 1].name)) << table[i].name;
    }
  }
  EXPECT_EQ(ReportsOf(reports, "plugin_called").size(), 10u);

  // The single redraw must come after the last registrar, and no first_frame may appear, since
  // this test never sends one.
  const std::ptrdiff_t redraw = IndexOf(reports, "redraw");
  EXPECT_GT(redraw, IndexOf(reports, "registrar", table.back().name));
  EXPECT_EQ(ReportsOf(reports, "redraw").size(), 1u);
  EXPECT_EQ(IndexOf(reports, "first_frame"), -1);
}

TEST_F(StartupTest, FontChangeMakesTheEngineReloadItsFonts) {
  ASSERT_TRUE(run_.StartAndWaitForWindow());
  HWND window = run_.Window();
  ASSERT_NE(window, nullptr);
  // The WM_NULL round trip flushes start-up work, so a reload_fonts seen afterwards can only come
  // from the WM_FONTCHANGE sent next.
  SendMessageW(window, WM_NULL, 0, 0);
  EXPECT_FALSE(run_.driver().WaitForReport("reload_fonts", 0ms).has_value());

  SendMessageW(window, WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(run_.driver().WaitForReport("reload_fonts", 5s).has_value());
}

// Every plug-in entry is a load-time import: without its library the
// loader refuses KELVOR.exe before any of its code runs.
class MissingLibraryTest : public KelvorShellTest, public ::testing::WithParamInterface<const wchar_t*> {};


// With the library gone, the process must end with the DLL-not-found status and never connect to
// the driver, since none of KELVOR's code ran.
TEST_P(MissingLibraryTest, KelvorDoesNotStart) {
  run_.folder().Remove(GetParam());
  run_.Start();
  EXPECT_EQ(run_.process().WaitExit(15s), std::optional<DWORD>(kStatusDllNotFound));
  EXPECT_FALSE(run_.driver().WaitForConnection(500ms));
}

INSTANTIATE_TEST_SUITE_P(PluginLibraries, MissingLibraryTest,
                         ::testing::Values(L"system_tray_plugin.dll", L"tunnel_plugin.dll"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           // Builds the test name from the file name up to its first dot, dropping
                           // underscores and narrowing each wide character; system_tray_plugin.dll
                           // gives systemtrayplugin. Every parameter here contains a dot, which
                           // ends the loop.
                           std::string name;
                           for (const wchar_t* c = info.param; *c != L'.'; ++c) {
                             if (*c != L'_') name += static_cast<char>(*c);
                           }
                           return name;
                         });

// Without ICU data the process must exit with code 1 before any channel handler is set or any
// plug-in registrar is asked for.
TEST_F(StartupTest, WithoutIcuDataExitsWithOneAndServesNoChannel) {
  run_.folder().Remove(L"data\\icudtl.dat");
  run_.Start();
  EXPECT_EQ(run_.process().WaitExit(15s), std::optional<DWORD>(1)) << run_.Stderr();
  // Whatever the engine sent before the process ended has arrived once the
  // link is closed.
  if (run_.driver().WaitForConnection(1s)) {
    EXPECT_TRUE(run_.driver().WaitForDisconnect(5s));
  }
  const auto reports = run_.driver().reports();
  EXPECT_TRUE(ReportsOf(reports, "set_handler").empty())
      << ::testing::PrintToString(Events(reports));
  EXPECT_TRUE(ReportsOf(reports, "registrar").empty());
}

// The command-line arguments after the program path, as the Dart entry
// point gets them (UTF-8).
struct ArgumentsCase {
  // Used both as the generated test name and as the printed label.
  const char* name;
  // Wide text appended after the program path on the command line.
  std::wstring command_tail;
  // The UTF-8 arguments expected after the four fixed engine_created fields.
  std::vector<std::string> expected;
};

// gtest uses this overload to print a parameter, so failure messages show the case name instead of
// the wide command tail.
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class EntryPointArgumentsTest : public KelvorShellTest,
                                public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(EntryPointArgumentsTest, ReachTheEngineAsUtf8) {
  LaunchOptions options;
  options.arguments = GetParam().command_tail;
  run_.Start(options);
  ASSERT_TRUE(run_.driver().WaitForConnection(20s));
  auto created = run_.driver().WaitForReport("engine_created", 20s);
  ASSERT_TRUE(created.has_value());

  // engine_created's fields begin with the assets folder, the ICU data file, the app library and
  // the entry-point name; the entry-point arguments follow in order.
  std::vector<std::string> expected = {"data\\flutter_assets", "data\\icudtl.dat", "data\\app.so",
                                       "main"};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_THAT(created->fields, ElementsAreArray(expected));
}

// In the surrogate cases, a lone 0xD800 between x and y becomes an empty argument in its own
// position, while the pair D83D DE00 becomes one four-byte UTF-8 sequence and U+00E9 becomes the
// two bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, EntryPointArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"None", L"", {}},
        ArgumentsCase{"QuotedBlankStaysInOneArgument", L"\"a b\" c", {"a b", "c"}},
        ArgumentsCase{"UnpairedSurrogateBecomesEmptyInItsPlace",
                      std::wstring(L"x ") + wchar_t(0xD800) + L" y", {"x", "", "y"}},
        ArgumentsCase{"SurrogatePairAndAccentsConvert",
                      std::wstring(L"caf\u00E9 ") + wchar_t(0xD83D) + wchar_t(0xDE00),
                      {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvor::e2e
