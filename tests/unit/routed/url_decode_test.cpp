#include "url_decode.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct DecodeCase {
  std::string encoded;
  std::string decoded;
};

TEST(UrlDecode, DecodesPercentPairsLikeAHexStreamAndPlusAsBlank) {
  const DecodeCase cases[] = {
      {"", ""},
      {"plain-text_1.2~", "plain-text_1.2~"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"%2B", "+"},
      {"%25", "%"},
      {"100%25", "100%"},
      {"%00", "\0"s},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xFF"},
      {"+", " "},
      {"a+b%2Bc", "a b+c"},
      // Reading stops at the first non-hexadecimal character.
      {"%4z", "\x04"},
      {"%zz", "\0"s},
      {"%x5", "\0"s},
      {"%0x", "\0"s},
      {"%%41", "\0"s + "1"},
      // Leading white space is skipped and a sign is taken, as a stream does.
      {"% 5", "\x05"},
      {"%\t9", "\x09"},
      {"%+f", "\x0F"},
      {"%-1", "\xFF"},
      {"%-f", "\xF1"},
      {"%-z", "\0"s},
      // The two characters are consumed even when they do not form a number.
      {"%2+", "\x02"},
      // Too short to be an escape: copied.
      {"%", "%"},
      {"%4", "%4"},
      {"ab%", "ab%"},
      {"%41%", "A%"},
      {"%41%4", "A%4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlDecode(c.encoded), c.decoded) << "encoded: " << c.encoded;
  }
}

}  // namespace
