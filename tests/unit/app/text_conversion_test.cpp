/*
 * Pins two kinds of UTF-16 to UTF-8 handling. Utf8FromUtf16 is strict: a null pointer, empty text
 * or any lone surrogate gives an empty string, while a proper surrogate pair becomes one four-byte
 * sequence. Utf8ToWide and WideToUtf8 are lenient: a bad UTF-8 sequence or a lone surrogate
 * becomes U+FFFD, and conversion stops at the first embedded null. Their results also carry no
 * terminator in their size.
 */
#include "text_conversion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// input is a raw pointer so the null case can be expressed, and expected is a std::string because
// it holds non-ASCII bytes.
struct Utf16Case {
  const char* name;
  const wchar_t* input;
  std::string expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf8FromUtf16Test : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf8FromUtf16Test, Converts) {
  EXPECT_EQ(Utf8FromUtf16(GetParam().input), GetParam().expected);
}

// A lone high surrogate fails whether more text or the end follows it, and a lone low surrogate
// fails too. In each case the output is empty, not partly converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FromUtf16Test,
    testing::Values(
        Utf16Case{"Null", nullptr, ""},
        Utf16Case{"Empty", L"", ""},
        Utf16Case{"Ascii", L"--mode=tray", "--mode=tray"},
        Utf16Case{"NonAscii", L"Gr\u00fc\u00dfe \u043a\u043b\u044e\u0447",
                  "Gr\xc3\xbc\xc3\x9f" "e \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87"},
        Utf16Case{"SurrogatePair", L"\xD83D\xDE00", "\xf0\x9f\x98\x80"},
        Utf16Case{"UnpairedHighSurrogate", L"ab\xD800" L"cd", ""},
        Utf16Case{"UnpairedLowSurrogate", L"ab\xDC00" L"cd", ""},
        Utf16Case{"HighSurrogateAtEnd", L"ab\xD83D", ""}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return info.param.name; });

TEST(Utf8ToWideTest, EmptyGivesEmpty) {
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

// The path mixes two- and three-byte UTF-8 sequences, and converting to wide and back must give
// identical bytes.
TEST(Utf8ToWideTest, NonAsciiPathRoundTripsByteForByte) {
  const std::string path =
      "C:\\Users\\J\xc3\xb6rg\\\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82"
      "\xd1\x8b\\\xe9\x85\x8d\xe7\xbd\xae\\config.yaml";
  const std::wstring wide = Utf8ToWide(path);
  EXPECT_EQ(wide,
            L"C:\\Users\\J\u00f6rg\\\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\"
            L"\u914d\u7f6e\\config.yaml");
  EXPECT_EQ(WideToUtf8(wide), path);
}

TEST(Utf8ToWideTest, ResultHoldsNoTerminator) {
  EXPECT_EQ(Utf8ToWide("abc").size(), 3u);
  EXPECT_EQ(WideToUtf8(L"abc").size(), 3u);
}

TEST(Utf8ToWideTest, InvalidSequenceBecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToWide("a\xff" "b"), L"a\uFFFDb");
  // A lead byte whose continuation is cut off by the end of input counts as one invalid sequence
  // and gives one replacement character.
  EXPECT_EQ(Utf8ToWide("\xc3"), L"\uFFFD");
}

TEST(Utf8ToWideTest, UnpairedSurrogateIsReplacedNotRejected) {
  const std::string utf8 = WideToUtf8(L"a\xD800" L"b");
  EXPECT_EQ(utf8, "a\xef\xbf\xbd" "b");
}

// The counted strings hold the null inside them, yet the output ends there. A null in first place
// gives empty output.
TEST(Utf8ToWideTest, EmbeddedNullEndsTheText) {
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToWide(std::string("\0cd", 3)), L"");
}

}  // namespace
