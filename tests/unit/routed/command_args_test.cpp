/*
 * Checks IsSafeCommandArg over a table of values and their expected verdicts. By the cases, a
 * value is accepted only when it is 1 to 256 bytes of ASCII letters, digits, hyphen, point, slash,
 * colon or underscore. An empty value, one of 257 bytes, and any other byte anywhere (blanks,
 * quotes, shell operators, percent, backslash, non-ASCII, NUL, DEL) are refused.
 */
#include "command_args.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct SafeArgCase {
  const char* name;
  std::string value;
  bool safe;
};

TEST(IsSafeCommandArg, AcceptsOnlyShortRunsOfLettersDigitsAndFivePunctuationMarks) {
  // The ""s literals keep the embedded NUL inside the string, so the check also sees the "&calc"
  // after it.
  const SafeArgCase cases[] = {
      {"empty", "", false},
      {"one letter", "a", true},
      {"one digit", "7", true},
      {"256 bytes", std::string(256, 'x'), true},
      {"257 bytes", std::string(257, 'x'), false},
      {"256 bytes ending in a blank", std::string(255, 'x') + " ", false},
      {"hyphen", "-", true},
      {"point", ".", true},
      {"slash", "/", true},
      {"colon", ":", true},
      {"underscore", "_", true},
      {"every letter and digit", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", true},
      {"IPv4 address", "203.0.113.7", true},
      {"IPv4 prefix", "10.0.0.0/8", true},
      {"IPv6 address", "fe80::1", true},
      {"adapter name", "KELVOR_HY2", true},
      {"adapter name with hyphen", "KELVOR-OpenVPN", true},
      {"blank", "10.0.0.1 mask", false},
      {"tab", "a\tb", false},
      {"line feed", "a\nb", false},
      {"double quote", "a\"b", false},
      {"single quote", "a'b", false},
      {"ampersand", "1.1.1.1&calc", false},
      {"pipe", "a|b", false},
      {"greater than", "a>b", false},
      {"less than", "a<b", false},
      {"percent", "%PATH%", false},
      {"caret", "a^b", false},
      {"semicolon", "a;b", false},
      {"comma", "a,b", false},
      {"backslash", "a\\b", false},
      {"parenthesis", "a(b)", false},
      {"non-ASCII letter", "caf\xC3\xA9", false},
      {"lone high byte", "\x80", false},
      {"byte 0xFF", "a\xFF", false},
      {"embedded NUL", "10.0.0.1\0&calc"s, false},
      {"NUL alone", "\0"s, false},
      {"DEL", "a\x7F", false},
  };
  for (const auto& c : cases) {
    // The case name follows the expectation so a failure names the value, and the loop still
    // checks the rest.
    EXPECT_EQ(IsSafeCommandArg(c.value), c.safe) << c.name;
  }
}

}  // namespace
