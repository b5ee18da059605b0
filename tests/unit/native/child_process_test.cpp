// The shared launcher: hidden children by full path, their captured output,
// exit codes, and above all that a child inherits no handle but its own.
#include "child_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvor/fake_records.h"
#include "text_conversion.h"
#include "unique_handle.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

fs::path TestBinaryFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
}

// The fake netsh of the install folder, told by its scenario to print a line
// and then run until it is ended: a child that outlives the test's others.
class LongChildren {
 public:
  LongChildren() {
    records_ = TestBinaryFolder() / L"native-tmp" /
               ("child-process-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(records_);
    fs::create_directories(records_);
    kelvor::fakes::WriteScenario(records_, "netsh print \"long child up\\r\\n\" hang\n");
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.wstring().c_str());
  }
  ~LongChildren() {
    for (LaunchedChild& child : children_) {
      child.process.Terminate(1);
      child.process.Wait(5000);
    }
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", nullptr);
    std::error_code ignored;
    fs::remove_all(records_, ignored);
  }

  // The long child's launch, output captured.
  static ChildLaunch LongLaunch() {
    ChildLaunch launch;
    const fs::path netsh = TestBinaryFolder().parent_path() / L"install" / L"tools" / L"netsh.exe";
    launch.application = netsh.wstring();
    launch.command_line = L"netsh hang";
    launch.capture_output = true;
    return launch;
  }

  // Started and owned here, so that it is ended with the test.
  LaunchedChild& Start() {
    const ChildLaunch launch = LongLaunch();
    DWORD error = 0;
    std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
    EXPECT_TRUE(child) << "error " << error;
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(child ? std::move(*child) : LaunchedChild{});
    return children_.back();
  }

 private:
  fs::path records_;
  std::mutex mutex_;
  std::list<LaunchedChild> children_;  // references stay valid as it grows
};

// True once every writer of the pipe is gone, polled so that a leaked write
// end fails the test instead of hanging it.
bool PipeEndsWithin(HANDLE pipe, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    if (available > 0) {
      std::string discard(available, '\0');
      DWORD read = 0;
      ReadFile(pipe, discard.data(), available, &read, nullptr);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
}

// Reads until `text` has arrived or the time is up.
bool PipeShows(HANDLE pipe, const std::string& text, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) {
      std::string chunk(available, '\0');
      DWORD read = 0;
      ReadFile(pipe, chunk.data(), available, &read, nullptr);
      seen.append(chunk, 0, read);
      if (seen.find(text) != std::string::npos) return true;
      continue;
    }
    Sleep(10);
  }
  return false;
}

ChildLaunch Cmd(const std::wstring& command, bool capture) {
  ChildLaunch launch;
  launch.application = SystemCmdPath();
  launch.command_line = L"cmd.exe /C " + command;
  launch.capture_output = capture;
  return launch;
}

TEST(ChildProcessTest, SystemCmdIsTheSystemFoldersCmdExe) {
  wchar_t system_folder[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const std::wstring cmd = SystemCmdPath();
  EXPECT_EQ(fs::path(cmd).parent_path(), fs::path(system_folder));
  EXPECT_EQ(fs::path(cmd).filename(), fs::path(L"cmd.exe"));
  EXPECT_TRUE(fs::exists(cmd));
  EXPECT_EQ(SystemFolderPath(L"netsh.exe"), (fs::path(system_folder) / L"netsh.exe").wstring());
}

TEST(ChildProcessTest, CapturesStandardOutputAndErrorAndTheExitCode) {
  std::optional<LaunchedChild> child =
      LaunchHiddenChild(Cmd(L"echo to-out& echo to-err 1>&2& exit /b 7", true));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->output);
  EXPECT_NE(child->process.pid(), 0u);
  const std::string output = ReadPipeToEnd(child->output.get());
  EXPECT_NE(output.find("to-out"), std::string::npos) << output;
  EXPECT_NE(output.find("to-err"), std::string::npos) << output;
  ASSERT_TRUE(child->process.Wait(10000));
  EXPECT_EQ(child->process.ExitCode(), std::optional<DWORD>(7));
}

TEST(ChildProcessTest, RunsInTheGivenWorkingFolder) {
  const fs::path folder = TestBinaryFolder() / L"native-tmp" /
                          ("working-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  ChildLaunch launch = ChildLaunch::FromUtf8(WideToUtf8(SystemCmdPath()), "cmd.exe /C cd",
                                             WideToUtf8(folder.wstring()));
  launch.capture_output = true;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch);
  ASSERT_TRUE(child);
  std::string output = ReadPipeToEnd(child->output.get());
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  EXPECT_EQ(fs::path(Utf8ToWide(output)), folder);
  child->process.Wait(10000);
  fs::remove_all(folder);
}

TEST(ChildProcessTest, WithoutCaptureThereIsNoPipeAndTheChildStillRuns) {
  std::optional<LaunchedChild> child = LaunchHiddenChild(Cmd(L"exit /b 3", false));
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->output);
  ASSERT_TRUE(child->process.Wait(10000));
  EXPECT_FALSE(child->process.Running());
  EXPECT_EQ(child->process.ExitCode(), std::optional<DWORD>(3));
}

TEST(ChildProcessTest, FailsWithTheErrorCodeWhenTheProgramCannotStart) {
  struct Case {
    std::wstring application;
    DWORD expected_error;
  };
  const Case cases[] = {
      {L"", ERROR_INVALID_PARAMETER},
      {(TestBinaryFolder() / L"no-such-program.exe").wstring(), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    ChildLaunch launch;
    launch.application = c.application;
    launch.command_line = L"no-such-program.exe";
    launch.capture_output = true;
    DWORD error = 0;
    EXPECT_FALSE(LaunchHiddenChild(launch, &error)) << WideToUtf8(c.application);
    EXPECT_EQ(error, c.expected_error) << WideToUtf8(c.application);
  }
}

TEST(ChildProcessTest, RunningChildHasNoExitCodeUntilTerminated) {
  LongChildren children;
  LaunchedChild& child = children.Start();
  ASSERT_TRUE(PipeShows(child.output.get(), "long child up", milliseconds(10000)));
  EXPECT_TRUE(child.process.Running());
  EXPECT_FALSE(child.process.Wait(100));
  EXPECT_EQ(child.process.ExitCode(), std::nullopt);
  EXPECT_TRUE(child.process.Terminate(5));
  ASSERT_TRUE(child.process.Wait(5000));
  EXPECT_EQ(child.process.ExitCode(), std::optional<DWORD>(5));
}

// Letting go of a child must not end it: a repair command still running at
// the end of its wait is left to finish. The output pipe is kept past the
// release so that the child is seen up and running first: a Wine process
// terminated while it is still starting can linger and hold the test's own
// output open.
TEST(ChildProcessTest, ReleasingAChildLeavesItRunning) {
  LongChildren scenario;
  DWORD pid = 0;
  UniqueHandle output;
  {
    std::optional<LaunchedChild> child = LaunchHiddenChild(LongChildren::LongLaunch());
    ASSERT_TRUE(child);
    pid = child->process.pid();
    output = std::move(child->output);
  }
  UniqueHandle probe(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  ASSERT_TRUE(probe);
  EXPECT_TRUE(PipeShows(output.get(), "long child up", milliseconds(10000)));
  EXPECT_EQ(WaitForSingleObject(probe.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(probe.get(), 1));
  EXPECT_EQ(WaitForSingleObject(probe.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// An inheritable handle of this process that has nothing to do with a
// launch must not reach the child: the pipe's reader sees its end as soon
// as we close our write end, while the child runs on.
TEST(ChildProcessTest, ChildDoesNotInheritAnUnrelatedInheritableHandle) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  UniqueHandle unrelated_read(read_end);
  UniqueHandle unrelated_write(write_end);

  LongChildren children;
  LaunchedChild& child = children.Start();
  ASSERT_TRUE(PipeShows(child.output.get(), "long child up", milliseconds(10000)));
  unrelated_write.reset();
  EXPECT_TRUE(PipeEndsWithin(unrelated_read.get(), milliseconds(2000)));
  EXPECT_TRUE(child.process.Running());
}

// Two children started at the same moment from two threads, each with its
// own pipe: the short one's reader sees the end while the long one still
// runs, so neither took the other's write end.
TEST(ChildProcessTest, ConcurrentChildrenKeepOnlyTheirOwnPipesOpen) {
  LongChildren children;
  for (int round = 0; round < 6; ++round) {
    std::atomic<bool> go{false};
    std::optional<LaunchedChild> short_child;
    LaunchedChild* long_child = nullptr;
    std::thread long_starter([&] {
      while (!go) std::this_thread::yield();
      long_child = &children.Start();
    });
    std::thread short_starter([&] {
      while (!go) std::this_thread::yield();
      short_child = LaunchHiddenChild(Cmd(L"echo short", true));
    });
    go = true;
    long_starter.join();
    short_starter.join();
    ASSERT_TRUE(short_child) << round;
    ASSERT_NE(long_child, nullptr);

    EXPECT_TRUE(PipeEndsWithin(short_child->output.get(), milliseconds(10000))) << round;
    EXPECT_TRUE(short_child->process.Wait(5000)) << round;
    EXPECT_TRUE(long_child->process.Running()) << round;
  }
}

}  // namespace
