// The orphan Wintun clean-up against the fake PowerShell beside KELVOR.exe:
// the exact line, started directly, its exit code, the bound, and a
// PowerShell that is not there.
#include "wintun_cleanup.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace plugin_tools_test {
namespace {

using kelvor::fakes::FakeRecord;

// 278 characters; two backslashes after "SWD" and two after "WINTUN".
constexpr char kCleanupLine[] =
    "powershell.exe -NoProfile -ExecutionPolicy Bypass -Command \"$ErrorActionPreference="
    "'SilentlyContinue'; Get-PnpDevice | Where-Object { $_.InstanceId -match "
    "'SWD\\\\WINTUN\\\\' -and $_.Status -eq 'Unknown' } | ForEach-Object { pnputil "
    "/remove-device $_.InstanceId /force | Out-Null }\"";

std::wstring FakePowerShell() { return (InstallFolder() / L"powershell.exe").wstring(); }

// The clean-up reports only through printed log lines, so standard output is captured around the
// call and returned.
std::string RunCleanup(const std::wstring& powershell, int32_t timeout_seconds) {
  ::testing::internal::CaptureStdout();
  vpn_plugin::CleanupOrphanWintunDevicesWith(powershell, timeout_seconds);
  return ::testing::internal::GetCapturedStdout();
}

// True only while the process still runs: a pid that cannot be opened counts as ended, and
// STILL_ACTIVE is the code GetExitCodeProcess gives for a live process.
bool ProcessRunning(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

using WintunCleanupTest = ToolsTest;

TEST_F(WintunCleanupTest, StartsPowerShellItselfWithTheFixedLineAndLogsItsExit) {
  // Pins the constant itself, since the C++ escapes make the backslash count easy to get wrong.
  ASSERT_EQ(std::string(kCleanupLine).size(), 278u);
  const std::string out = RunCleanup(FakePowerShell(), vpn_plugin::kOrphanCleanupTimeoutSeconds);

  const std::vector<FakeRecord> records = Records();
  ASSERT_EQ(records.size(), 1u) << out;
  EXPECT_EQ(records[0].tool, "powershell");
  // The whole command line is compared, so any change in quoting or spacing fails here.
  EXPECT_EQ(records[0].command_line, kCleanupLine);
  // No cmd.exe in between: the plug-in is PowerShell's parent.
  EXPECT_EQ(records[0].parent_pid, GetCurrentProcessId());
  ASSERT_FALSE(records[0].argv.empty());
  EXPECT_EQ(records[0].argv[0], "powershell.exe");
  EXPECT_EQ(out, "KELVOR TrustTunnel: orphan wintun cleanup exit=0\n");
}

TEST_F(WintunCleanupTest, LogsPowerShellsExitCodeAsAnUnsignedNumber) {
  const struct {
    const char* scenario;
    const char* line;
  } cases[] = {
      {"powershell exit 5\n", "KELVOR TrustTunnel: orphan wintun cleanup exit=5\n"},
      {"powershell exit -1\n", "KELVOR TrustTunnel: orphan wintun cleanup exit=4294967295\n"},
  };
  // A fake exiting with -1 must log as 4294967295 (2^32 - 1), the exit code read as an unsigned
  // 32-bit value.
  for (const auto& c : cases) {
    // Rewritten before each run, so each case sees only its own fake behaviour.
    Scenario(c.scenario);
    EXPECT_EQ(RunCleanup(FakePowerShell(), 6), c.line) << c.scenario;
  }
}

TEST_F(WintunCleanupTest, EndsAPowerShellThatOverrunsItsBound) {
  // The fake sleeps 30000 ms, far past the 6 s bound, so only the kill can end it within the
  // test's window.
  Scenario("powershell sleep 30000\n");
  const auto started = std::chrono::steady_clock::now();
  const std::string out = RunCleanup(FakePowerShell(), 6);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(out, "KELVOR TrustTunnel: orphan cleanup overran 6s, force-killing pnputil/powershell\n");
  // Not before the bound; 5900 ms leaves a little slack for the clock below 6 s.
  EXPECT_GE(took, std::chrono::milliseconds(5900));
  // The bound plus the second it waits after the kill, with room for a
  // loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(9500));
  const std::vector<FakeRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(ProcessRunning(records[0].pid));
  // A fake that ends by itself records its exit code, so a missing code means it was killed.
  EXPECT_FALSE(records[0].exit_code.has_value()) << "it ended by itself instead of being ended";
}

TEST_F(WintunCleanupTest, LogsTheErrorWhenPowerShellCannotStart) {
  // A text file named like the program: it exists but cannot run, which gives Windows error 193,
  // while a missing folder gives 3 and a missing file gives 2.
  const std::filesystem::path not_a_program = temp_ / L"powershell.exe";
  std::ofstream(not_a_program) << "not a program\r\n";
  const struct {
    std::wstring path;
    const char* line;
  } cases[] = {
      {(temp_ / L"missing" / L"powershell.exe").wstring(), "KELVOR TrustTunnel: cleanup CreateProcess failed, err=3\n"},
      {(temp_ / L"absent.exe").wstring(), "KELVOR TrustTunnel: cleanup CreateProcess failed, err=2\n"},
      {not_a_program.wstring(), "KELVOR TrustTunnel: cleanup CreateProcess failed, err=193\n"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCleanup(c.path, 6), c.line);
    // A start that fails must return at once rather than wait out the 6 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  }
  // No fake ever started, so nothing was recorded.
  EXPECT_TRUE(Records().empty());
}

TEST_F(WintunCleanupTest, TakesThePowerShellBesideKelvorElseTheSystems) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring systems = std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";

  // The install folder holds the fake, so it wins; temp_ has no powershell.exe and an empty folder
  // names none, so both fall back to the one under the system directory.
  EXPECT_EQ(vpn_plugin::PowerShellPath(InstallFolder().wstring()), FakePowerShell());
  EXPECT_EQ(vpn_plugin::PowerShellPath(temp_.wstring()), systems);
  EXPECT_EQ(vpn_plugin::PowerShellPath(L""), systems);
}

}  // namespace
}  // namespace plugin_tools_test
