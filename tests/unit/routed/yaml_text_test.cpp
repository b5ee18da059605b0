/*
 * Table-driven checks of YamlQuoted, which wraps a byte string in double quotes so it reads back
 * as one YAML double-quoted scalar. The first table covers the escapes for the quote, the
 * backslash, control bytes, line-breaking code points and special code points, while plain text,
 * YAML indicators and well-formed multibyte characters pass through unchanged. The second table
 * feeds ill-formed UTF-8 and expects replacement characters in place of the bad parts, so the
 * output stays well-formed even when the input is not.
 */
#include "yaml_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// One row: a label printed on failure, the raw input bytes, and the exact expected output
// including its surrounding quotes.
struct QuoteCase {
  const char* name;
  std::string value;
  std::string quoted;
};

TEST(YamlQuoted, EscapesWhatCouldEndOrBreakTheScalar) {
  // Raw string literals keep the expected backslashes literal, so R"("a\tb")" holds a backslash
  // and the letter t, while the input "a\tb" holds a real tab byte.
  const QuoteCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "vpn.example.com:443", R"("vpn.example.com:443")"},
      {"double quote", R"(a"b)", R"("a\"b")"},
      {"backslash", R"(a\b)", R"("a\\b")"},
      {"backslash before quote", R"(\")", R"("\\\"")"},
      {"NUL", "a\0b"s, R"("a\0b")"},
      {"tab", "a\tb", R"("a\tb")"},
      {"line feed", "a\nb", R"("a\nb")"},
      {"carriage return", "a\rb", R"("a\rb")"},
      {"other C0 controls", "\x01\x07\x08\x0B\x0C\x1B\x1F", R"("\x01\x07\x08\x0B\x0C\x1B\x1F")"},
      {"DEL", "a\x7F", R"("a\x7F")"},
      {"next line U+0085", "a\xC2\x85" "b", R"("a\Nb")"},
      {"line separator U+2028", "a\xE2\x80\xA8" "b", R"("a\Lb")"},
      {"paragraph separator U+2029", "a\xE2\x80\xA9" "b", R"("a\Pb")"},
      {"C1 controls", "\xC2\x80\xC2\x9F", R"("\x80\x9F")"},
      {"byte order mark", "\xEF\xBB\xBF", R"("\uFEFF")"},
      {"non-characters U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", R"("\uFFFE\uFFFF")"},
      // Indicators mean nothing inside a double-quoted scalar.
      {"comment sign", "pass #1", R"("pass #1")"},
      {"colon blank", "a: b", R"("a: b")"},
      {"leading indicators", "&a *b !c - d", R"("&a *b !c - d")"},
      {"single quote and braces", "'{[]}',|>%@`", R"("'{[]}',|>%@`")"},
      {"no-break space kept", "a\xC2\xA0" "b", "\"a\xC2\xA0" "b\""},
      {"Cyrillic kept", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",
       "\"\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\""},
      {"four-byte character kept", "\xF0\x9F\x94\x91", "\"\xF0\x9F\x94\x91\""},
      {"largest code point kept", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YamlQuoted(c.value), c.quoted) << c.name;
  }
}

TEST(YamlQuoted, ReplacesEachIllFormedUtf8PartWithOneReplacementCharacter) {
  // The replacement character's UTF-8 bytes; each expected output is built by concatenating them,
  // so r + r + r expects three replacements.
  const std::string r = "\xEF\xBF\xBD";
  // Overlong forms, surrogates and code points past the maximum give one replacement per byte,
  // while a cut-short sequence gives one for its whole run; the last row shows that the byte after
  // a cut-short sequence is still read on its own and escaped.
  const QuoteCase cases[] = {
      {"lone byte 0xFF", "\xFF", "\"" + r + "\""},
      {"lone continuation byte", "a\x80" "b", "\"a" + r + "b\""},
      {"truncated two-byte at the end", "a\xC3", "\"a" + r + "\""},
      {"truncated three-byte", "\xE1\x80" "a", "\"" + r + "a\""},
      {"truncated four-byte", "\xF0\x9F\x94", "\"" + r + "\""},
      {"overlong two-byte", "\xC0\xAF", "\"" + r + r + "\""},
      {"overlong three-byte", "\xE0\x80\xAF", "\"" + r + r + r + "\""},
      {"surrogate", "\xED\xA0\x80", "\"" + r + r + r + "\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},
      {"lead byte followed by a quote", "\xC3\"", "\"" + r + "\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YamlQuoted(c.value), c.quoted) << c.name;
  }
}

}  // namespace
