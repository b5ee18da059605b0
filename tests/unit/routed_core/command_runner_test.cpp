// The hidden command runner: cmd.exe's exit code, -1 when nothing could be
// started, the captured output, and the system's own cmd.exe whatever lies
// in the current folder.
#include "command_runner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "kelvor/fake_records.h"
#include "routed_test_support.h"

namespace {

// One parameter row: the test name suffix, the command text handed to cmd.exe and the exit code it
// must give back.
struct ExitCase {
  const char* name;
  const char* command;
  int32_t exit_code;
};

// Lets gtest print the command text when a parameterised case fails, instead of the struct's raw
// bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.command; }

class RunHiddenCommandExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunHiddenCommandExit, GivesCmdsExitCode) {
  EXPECT_EQ(RunHiddenCommand(GetParam().command), GetParam().exit_code);
}

// The 300 row shows the code comes back whole as a 32-bit value rather than cut to one byte; the
// redirected echo shows redirections are left for cmd.exe to handle.
INSTANTIATE_TEST_SUITE_P(Commands, RunHiddenCommandExit,
                         ::testing::Values(ExitCase{"Zero", "exit /b 0", 0},
                                           ExitCase{"Seven", "exit /b 7", 7},
                                           ExitCase{"AboveOneByte", "exit /b 300", 300},
                                           ExitCase{"RedirectedEcho", "echo quiet >nul 2>&1", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// When cmd.exe starts but cannot find the program it runs, the result is cmd's own nonzero code,
// kept apart from -1, which stands for cmd.exe itself not starting.
TEST(RunHiddenCommand, MissingProgramIsCmdsFailureNotMinusOne) {
  const int32_t code = RunHiddenCommand("kelvor_no_such_program_here.exe >nul 2>&1");
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1);
}

// Pointing the With variants at a cmd.exe path that does not exist gives -1 from the exit form and
// an empty string from the capture form.
TEST(RunHiddenCommand, CmdThatCannotBeStartedGivesMinusOne) {
  const std::wstring missing = L"C:\\kelvor-no-such-folder\\cmd.exe";
  EXPECT_EQ(RunHiddenCommandWith(missing, "exit /b 0"), -1);
  EXPECT_EQ(RunHiddenCommandCaptureWith(missing, "echo x"), "");
}

TEST(RunHiddenCommandCapture, ReturnsWhatTheCommandPrinted) {
  EXPECT_EQ(RunHiddenCommandCapture("echo kelvor-out"), "kelvor-out\r\n");
  // Standard error is captured too; the space before the line end is the one written before 1>&2.
  EXPECT_EQ(RunHiddenCommandCapture("echo to-stderr 1>&2"), "to-stderr \r\n");
  // A command that prints nothing gives an empty string, whatever its exit code.
  EXPECT_EQ(RunHiddenCommandCapture("exit /b 4"), "");
}

TEST(RunHiddenCommandCapture, LongOutputArrivesWholeAndInOrder) {
  // Each line 60 characters and its number: well beyond one 4095-byte read.
  const std::string filler(56, 'k');
  // The loop prints 200 lines of 60 characters plus CR LF, 12400 bytes in all, so the capture must
  // join several reads in order.
  const std::string output =
      RunHiddenCommandCapture("for /L %i in (1000,1,1199) do @echo %i" + filler);
  std::string expected;
  for (int i = 1000; i < 1200; ++i) expected += std::to_string(i) + filler + "\r\n";
  ASSERT_GT(expected.size(), 4095u);
  EXPECT_EQ(output, expected);
}

TEST(RunHiddenCommand, RunsTheSystemCmdNotOnePlantedInTheCurrentFolder) {
  const std::filesystem::path folder = routed_test::FreshFolder("planted_cmd");
  const std::filesystem::path records = folder / L"records";
  // A fake under the name cmd.exe records every run of itself.
  std::filesystem::copy_file(routed_test::InstallFolder() / L"hysteria2.exe", folder / L"cmd.exe");
  // The fake writes its records under this folder, so an empty record list afterwards shows the
  // planted file never ran.
  SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records.wstring().c_str());
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  // Making the planted folder current puts a cmd.exe where a bare program name could be looked up,
  // which the runner must not pick.
  SetCurrentDirectoryW(folder.wstring().c_str());

  const int32_t code = RunHiddenCommand("exit /b 5");
  const std::string captured = RunHiddenCommandCapture("echo real-cmd");

  // The folder and the variable are put back before the checks, so later tests do not run inside
  // the planted folder.
  SetCurrentDirectoryW(saved);
  SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", nullptr);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(captured, "real-cmd\r\n");
  EXPECT_TRUE(kelvor::fakes::ReadRecords(records).empty());
}

}  // namespace
