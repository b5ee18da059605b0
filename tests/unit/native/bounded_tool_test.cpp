// Tools run to their end within a bound: their output and exit code, input
// fed on request and none otherwise, and a hung tool ended at the bound.
#include "bounded_tool.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kelvor/fake_records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path ToolsFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path().parent_path() / L"install" / L"tools";
}

ChildLaunch Tool(const wchar_t* name, const std::wstring& arguments) {
  ChildLaunch launch;
  launch.application = (ToolsFolder() / (std::wstring(name) + L".exe")).wstring();
  launch.command_line = std::wstring(name) + L" " + arguments;
  return launch;
}

class BoundedToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = ToolsFolder().parent_path().parent_path() / L"tests" / L"native-tmp" /
               ("bounded-tool-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(records_);
    fs::create_directories(records_);
    kelvor::fakes::WriteScenario(records_,
                                 "netsh when hang print \"still here\\r\\n\" hang\n"
                                 "netsh when code print \"denied\\r\\n\" exit 7\n");
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.wstring().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", nullptr);
    std::error_code ignored;
    fs::remove_all(records_, ignored);
  }

  fs::path records_;
};

TEST_F(BoundedToolTest, GivesTheOutputAndExitCodeOfATimelyTool) {
  const BoundedToolRun run = RunBoundedTool(Tool(L"netsh", L"code"), 20000);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 7u);
  EXPECT_EQ(run.output, "denied\r\n");
  EXPECT_FALSE(run.Succeeded());
}

TEST_F(BoundedToolTest, FeedsTheInputBytesAndClosesIt) {
  // findstr copies the lines of its input that match, and ends at the
  // input's end: it only ends because the input is closed after the bytes.
  const BoundedToolRun run = RunBoundedTool(Tool(L"findstr", L"key"), 20000, "the-key-bytes\r\n");
  EXPECT_TRUE(run.Succeeded()) << run.output;
  EXPECT_EQ(run.output, "the-key-bytes\r\n");
}

TEST_F(BoundedToolTest, GivesNoInputUnlessFedOne) {
  // With the parent's input the tool would wait for a line; it gets an empty
  // one and ends at once, finding nothing.
  const BoundedToolRun run = RunBoundedTool(Tool(L"findstr", L"key"), 20000);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.output, "");
}

TEST_F(BoundedToolTest, EndsAHungToolAtTheBound) {
  const Clock::time_point begin = Clock::now();
  const BoundedToolRun run = RunBoundedTool(Tool(L"netsh", L"hang"), 1500);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(run.output, "still here\r\n");
  EXPECT_GE(took.count(), 1400);
  EXPECT_LT(took.count(), 15000);
}

TEST_F(BoundedToolTest, ReportsAToolThatCannotStart) {
  ChildLaunch launch = Tool(L"no-such-tool", L"");
  const BoundedToolRun run = RunBoundedTool(launch, 5000);
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.launch_error, 0u);
  EXPECT_FALSE(run.Succeeded());
}

}  // namespace
