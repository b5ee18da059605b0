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
  SetEnvironmentVariableW(kStayVariable, std::to_wstring(milliseconds).c_str());
  Child child = Start(L"\"" + OwnPath() + L"\"");
  SetEnvironmentVariableW(kStayVariable, nullptr);
  return child;
}

class RestartHandoverTest : public testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(kRestartedFromVariable, nullptr); }
  static void HandOverFrom(const std::wstring& value) {
    SetEnvironmentVariableW(kRestartedFromVariable, value.c_str());
  }
};

TEST_F(RestartHandoverTest, AnOrdinarySecondInstanceDoesNotWait) {
  SetEnvironmentVariableW(kRestartedFromVariable, nullptr);
  EXPECT_FALSE(WaitForRestartingInstance());
}

TEST_F(RestartHandoverTest, UnusableValuesAreIgnoredAndRemoved) {
  const std::wstring values[] = {L"",  L"abc", L"12x", L"0", std::to_wstring(GetCurrentProcessId()),
                                 L"123456789012345678901234567890123456"};
  for (const std::wstring& value : values) {
    HandOverFrom(value);
    EXPECT_FALSE(WaitForRestartingInstance()) << value;
    EXPECT_FALSE(Variable(kRestartedFromVariable).has_value()) << value;
  }
}

TEST_F(RestartHandoverTest, AnOldProcessThatIsGoneNeedsNoWait) {
  Child gone = StartThisTestStaying(0);
  ASSERT_EQ(WaitForSingleObject(gone.process.get(), 20000), WAIT_OBJECT_0);
  gone.process.reset();
  HandOverFrom(std::to_wstring(gone.pid));
  EXPECT_TRUE(WaitForRestartingInstance());
}

TEST_F(RestartHandoverTest, WaitsForTheOldInstanceToEnd) {
  Child old_instance = StartThisTestStaying(1500);
  HandOverFrom(std::to_wstring(old_instance.pid));
  const auto start = Clock::now();
  EXPECT_TRUE(WaitForRestartingInstance());
  EXPECT_EQ(WaitForSingleObject(old_instance.process.get(), 0), WAIT_OBJECT_0);
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(Variable(kRestartedFromVariable).has_value());
}

// A leftover id that now belongs to another program is not waited for.
TEST_F(RestartHandoverTest, AProcessOfAnotherProgramIsNotWaitedFor) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // Suspended: it stays until it is ended here.
  Child other = Start(L"\"" + std::wstring(system) + L"\\cmd.exe\"", CREATE_SUSPENDED);
  ASSERT_TRUE(other.process);
  HandOverFrom(std::to_wstring(other.pid));
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForRestartingInstance());
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(WaitForSingleObject(other.process.get(), 0), WAIT_TIMEOUT);
  TerminateProcess(other.process.get(), 0);
}

}  // namespace
