/*
 * Checks RestartParameters, which takes a full command line and returns the text after the program
 * path, keeping the arguments' own quoting and spacing. Each case is checked twice. First the
 * result is compared with the expected text. Then a relaunch line built from it is split with
 * CommandLineToArgvW to confirm the new process would get the same arguments as the original.
 */
#include "restart_parameters.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// How the new process will see its arguments.
std::vector<std::wstring> ArgumentsAfterProgram(const std::wstring& command_line) {
  int count = 0;
  // Splits the way Windows does; argv[0], the program, is skipped, and the array is freed with
  // LocalFree.
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments;
  // If splitting fails, the result is an empty list.
  if (argv == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
  LocalFree(argv);
  return arguments;
}

struct ParametersCase {
  const char* name;
  std::wstring command_line;
  std::wstring parameters;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ParametersCase& c, std::ostream* os) { *os << c.name; }

class RestartParametersTest : public testing::TestWithParam<ParametersCase> {};

TEST_P(RestartParametersTest, AreTheTextAfterTheProgramPath) {
  EXPECT_EQ(RestartParameters(GetParam().command_line), GetParam().parameters);
}

// The relaunched program gets "<quoted module path> <parameters>": it must
// split that into the arguments this process was given.
TEST_P(RestartParametersTest, GiveTheNewProcessTheSameArguments) {
  const std::wstring& original = GetParam().command_line;
  const std::wstring parameters = RestartParameters(original);
  // A quoted program path with a blank in it, as the relaunch line starts.
  std::wstring relaunched = L"\"C:\\Program Files\\KELVOR\\KELVOR.exe\"";
  // No trailing blank is added when there is nothing to pass.
  if (!parameters.empty()) relaunched += L" " + parameters;
  EXPECT_EQ(ArgumentsAfterProgram(relaunched), ArgumentsAfterProgram(original));
}

// An unterminated program quote swallows the whole line, so nothing follows it. An argument right
// after the closing quote still counts as the first argument. Only the first copy of a repeated
// program path is cut.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RestartParametersTest,
    testing::Values(
        ParametersCase{"NoArguments", L"\"C:\\Program Files\\KELVOR\\KELVOR.exe\"", L""},
        ParametersCase{"NoArgumentsTrailingBlanks", L"\"C:\\k\\KELVOR.exe\"   ", L""},
        ParametersCase{"QuotedFirstArgumentWithBlanks",
                       L"\"C:\\Program Files\\KELVOR\\KELVOR.exe\" \"first arg\" second",
                       L"\"first arg\" second"},
        ParametersCase{"ArgumentWithEscapedQuotes",
                       L"\"C:\\k\\KELVOR.exe\" \"say \\\"hi\\\"\" plain",
                       L"\"say \\\"hi\\\"\" plain"},
        ParametersCase{"TrailingBackslashesBeforeAQuote",
                       L"\"C:\\k\\KELVOR.exe\" \"C:\\dir\\\\\" next", L"\"C:\\dir\\\\\" next"},
        ParametersCase{"BlanksInsideArgumentsKept", L"\"C:\\k\\KELVOR.exe\"  \"a  b\"   c",
                       L"\"a  b\"   c"},
        ParametersCase{"TabAfterProgram", L"\"C:\\k\\KELVOR.exe\"\t-t", L"-t"},
        ParametersCase{"UnquotedProgram", L"C:\\k\\KELVOR.exe --flag \"x y\"",
                       L"--flag \"x y\""},
        ParametersCase{"ProgramInOtherCaseThanTheModule",
                       L"c:\\K\\kelvor.EXE \"quoted first\" x", L"\"quoted first\" x"},
        ParametersCase{"ProgramPathRepeatedAsArgument",
                       L"\"C:\\k\\KELVOR.exe\" \"C:\\k\\KELVOR.exe\" x",
                       L"\"C:\\k\\KELVOR.exe\" x"},
        ParametersCase{"ArgumentRightAfterTheClosingQuote", L"\"C:\\k\\KELVOR.exe\"arg",
                       L"arg"},
        ParametersCase{"UnterminatedProgramQuote", L"\"C:\\k\\KELVOR.exe a", L""},
        ParametersCase{"BareProgramName", L"KELVOR", L""},
        ParametersCase{"Empty", L"", L""}),
    [](const testing::TestParamInfo<ParametersCase>& info) { return info.param.name; });

}  // namespace
