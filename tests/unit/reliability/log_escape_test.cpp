// Control characters in log lines: escaped, so one write stays one line and
// a terminal obeys none of them; everything else untouched.
#include "log_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeLogText, EscapesControlCharactersAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "KELVOR Hysteria2: connected!", "KELVOR Hysteria2: connected!"},
      {"empty", "", ""},
      {"forged line", "x\r\nKELVOR Hysteria2: connected!", "x\\r\\nKELVOR Hysteria2: connected!"},
      {"tab", "a\tb", "a\\tb"},
      {"terminal escape", "\x1b[2J", "\\x1b[2J"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"other C0 and DEL", "\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
      {"C1 control (NEL, CSI)", "a\xc2\x85" "b\xc2\x9b", "a\\u0085b\\u009b"},
      {"Windows path and backslash text", "C:\\new\\tun2socks.exe \\n", "C:\\new\\tun2socks.exe \\n"},
      {"UTF-8 kept", "\xE2\x80\x94 caf\xC3\xA9 \xC2\xA0", "\xE2\x80\x94 caf\xC3\xA9 \xC2\xA0"},
      {"invalid UTF-8 kept", "\xff\xfe\xc2", "\xff\xfe\xc2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLogText(c.text), c.expected) << c.name;
  }
}

// Whatever the bytes, the result holds no line break, no C0 control and no
// DEL, so it is always one line.
TEST(EscapeLogText, NoByteValueSurvivesAsAControlCharacter) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all += static_cast<char>(byte);
    all += "\xc2";
    all += static_cast<char>(byte);
  }
  const std::string escaped = EscapeLogText(all);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(escaped[i]);
    ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << "at " << i;
    if (byte == 0xc2 && i + 1 < escaped.size()) {
      const auto next = static_cast<unsigned char>(escaped[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next <= 0x9f) << "at " << i;
    }
  }
}

}  // namespace
