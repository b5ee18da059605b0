/*
 * Tests the handover between a restarting instance and the one that follows it.
 * RestartHandover::Publish records a process id, and only one handover exists at a time, going
 * away when its optional is destroyed. WaitForRestartingInstance returns true when the handover
 * names another process of this same program, waiting while that process runs. It returns false
 * when there is no handover, when it names 0 or this process, or when it names another program.
 * The test program stands in for the old instance by starting itself with kStayVariable set.
 */
#include "elevated_restart.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <optional>
#include <string>

#include "unique_handle.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr wchar_t kStayVariable[] = L"KELVOR_UTIL_TEST_STAY_MS";

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::optional<std::wstring> Variable(const wchar_t* name) {
  wchar_t value[64] = {};
  // A 64-character buffer holds any millisecond count; an unset variable gives nullopt.
  if (GetEnvironmentVariableW(name, value, 64) == 0) return std::nullopt;
  return std::wstring(value);
}

struct Child {
  UniqueHandle process;
  DWORD pid = 0;
};

// Starts `command_line` hidden; a child of this same executable stands in
// for the instance that restarted KELVOR.
Child Start(std::wstring command_line, DWORD flags = 0) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | flags, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return {};
  }
  // Only the process handle is kept, so the thread handle is closed here instead of leaking.
  CloseHandle(info.hThread);
  return {UniqueHandle(info.hProcess), info.dwProcessId};
}

// Started with kStayVariable set, this test program stands in for an old
// instance: it holds on for that many milliseconds and ends, before any
// test runs.
[[maybe_unused]] const bool kStandsIn = [] {
  if (const auto stay = Variable(kStayVariable)) {
    Sleep(static_cast<DWORD>(std::wcstoul(stay->c_str(), nullptr, 10)));
    ExitProcess(0);
  }
  return false;
}();

Child StartThisTestStaying(int milliseconds) {
  // The child inherits this environment; clearing the variable afterwards keeps later children
  // from staying.
  SetEnvironmentVariableW(kStayVariable, std::to_wstring(milliseconds).c_str());
  Child child = Start(L"\"" + OwnPath() + L"\"");
  SetEnvironmentVariableW(kStayVariable, nullptr);
  return child;
}

TEST(RestartHandoverTest, AnOrdinarySecondInstanceDoesNotWait) {
  EXPECT_FALSE(WaitForRestartingInstance());
}

TEST(RestartHandoverTest, OnlyOneHandoverAtATimeAndItGoesWithItsHolder) {
  {
    std::optional<RestartHandover> first = RestartHandover::Publish(1234);
    ASSERT_TRUE(first.has_value());
    // A second Publish fails while the first handover is held.
    EXPECT_FALSE(RestartHandover::Publish(5678).has_value());
  }
  // Leaving the scope destroyed the first handover, so publishing works again.
  EXPECT_TRUE(RestartHandover::Publish(5678).has_value());
}

TEST(RestartHandoverTest, NamingNobodyOrThisProcessIsNoHandover) {
  for (DWORD pid : {DWORD{0}, GetCurrentProcessId()}) {
    std::optional<RestartHandover> handover = RestartHandover::Publish(pid);
    ASSERT_TRUE(handover.has_value());
    EXPECT_FALSE(WaitForRestartingInstance()) << pid;
  }
}

TEST(RestartHandoverTest, AnOldProcessThatIsGoneNeedsNoWait) {
  Child gone = StartThisTestStaying(0);
  // Waits up to 20 s for the child to end, then publishes the id it no longer uses.
  ASSERT_EQ(WaitForSingleObject(gone.process.get(), 20000), WAIT_OBJECT_0);
  gone.process.reset();
  std::optional<RestartHandover> handover = RestartHandover::Publish(gone.pid);
  ASSERT_TRUE(handover.has_value());
  EXPECT_TRUE(WaitForRestartingInstance());
}

TEST(RestartHandoverTest, WaitsForTheOldInstanceToEnd) {
  Child old_instance = StartThisTestStaying(1500);
  std::optional<RestartHandover> handover = RestartHandover::Publish(old_instance.pid);
  ASSERT_TRUE(handover.has_value());
  const auto start = Clock::now();
  EXPECT_TRUE(WaitForRestartingInstance());
  // The old instance has ended by the time the wait returns; the 10 s bound catches a wait that
  // hangs.
  EXPECT_EQ(WaitForSingleObject(old_instance.process.get(), 0), WAIT_OBJECT_0);
  EXPECT_LT(Clock::now() - start, 10s);
}

// An id that now belongs to another program is not waited for.
TEST(RestartHandoverTest, AProcessOfAnotherProgramIsNotWaitedFor) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // Suspended: it stays until it is ended here.
  Child other = Start(L"\"" + std::wstring(system) + L"\\cmd.exe\"", CREATE_SUSPENDED);
  ASSERT_TRUE(other.process);
  std::optional<RestartHandover> handover = RestartHandover::Publish(other.pid);
  ASSERT_TRUE(handover.has_value());
  const auto start = Clock::now();
  // cmd.exe is not this program, so there is no wait; it is still running afterwards and is ended
  // here.
  EXPECT_FALSE(WaitForRestartingInstance());
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(WaitForSingleObject(other.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(other.process.get(), 0);
}

}  // namespace
