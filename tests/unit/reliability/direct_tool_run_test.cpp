// Which commands go to their tool without cmd, and the exact text the tool
// then gets.
#include "hidden_command_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// expected is std::nullopt when the command must stay with cmd; otherwise it holds the tool name
// and the exact text it gets.
struct Case {
  const char* name;
  std::string command;
  std::optional<DirectToolRun> expected;
};

// gtest prints a parameter with this, so a failure shows the case name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DirectToolRunTest : public testing::TestWithParam<Case> {};

TEST_P(DirectToolRunTest, StartsOnlyPlainToolRunsThatHoldAPercentWithoutCmd) {
  EXPECT_EQ(DirectToolRunFor(GetParam().command), GetParam().expected);
}

// A firewall rule whose quoted program path holds a percent pair, the kind of command that must go
// straight to netsh.
const std::string kRule =
    "netsh advfirewall firewall add rule name=\"KELVOR_HY2_KS_ALLOW_PROG\" dir=out action=allow "
    "program=\"C:\\w%WORLD_MARK%x\\hysteria2.exe\" enable=yes";

// Going by the cases, a command goes direct only if it ends in " >nul 2>&1", holds a percent,
// starts with a bare tool name (no quotes, no path), and has no pipe, ampersand, caret,
// parenthesis, line break or unclosed quote outside quotes. The tool gets the command with that
// redirection and the blanks before it cut off. The name generator uses each case name, so names
// must stay unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Commands, DirectToolRunTest,
    testing::Values(
        Case{"PercentPathInQuotes", kRule + " >nul 2>&1", DirectToolRun{"netsh", kRule}},
        Case{"PaddingBlanksBeforeTheRedirectionAreCut", "netsh x \"a%b\"    >nul 2>&1",
             DirectToolRun{"netsh", "netsh x \"a%b\""}},
        Case{"PercentOutsideQuotes", "route print 10%20 >nul 2>&1",
             DirectToolRun{"route", "route print 10%20"}},
        // Operators inside quotes are the tool's text, not cmd's.
        Case{"OperatorsInsideQuotes", "netsh x \"C:\\a&b|c (%d%)\" >nul 2>&1",
             DirectToolRun{"netsh", "netsh x \"C:\\a&b|c (%d%)\""}},
        Case{"NoPercentStaysWithCmd", "netsh advfirewall reset >nul 2>&1", std::nullopt},
        Case{"NoRedirectionToNul", "netsh x \"a%b\"", std::nullopt},
        Case{"OtherRedirection", "netsh x \"a%b\" >out.txt 2>&1", std::nullopt},
        Case{"PipeOutsideQuotes", "netstat -an %x% | findstr 1 >nul 2>&1", std::nullopt},
        Case{"AmpersandOutsideQuotes", "netsh x %a% & del y >nul 2>&1", std::nullopt},
        Case{"CaretOutsideQuotes", "netsh x %a^% >nul 2>&1", std::nullopt},
        Case{"ParenthesisOutsideQuotes", "netsh x (%a%) >nul 2>&1", std::nullopt},
        Case{"UnclosedQuote", "netsh x \"%a% >nul 2>&1", std::nullopt},
        Case{"LineBreak", "netsh x %a%\r\ndel y >nul 2>&1", std::nullopt},
        Case{"QuotedProgramName", "\"C:\\t%x%\\netsh.exe\" x >nul 2>&1", std::nullopt},
        Case{"ProgramWithAPath", "C:\\tools\\netsh x %a% >nul 2>&1", std::nullopt},
        Case{"OnlyTheRedirection", "%x% >nul 2>&1", std::nullopt},
        Case{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
