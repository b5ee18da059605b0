// Values written as text in the console UI.
#include "kelvor/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::driver {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The cases cover each value kind. Empty text and null give a null value. Integers that fit 32
// bits stay int32, while wider ones or a trailing L become int64. A dot or an exponent gives a
// double. Quoted text takes escapes and passes raw non-ASCII bytes through. Lists and maps nest
// and allow a trailing comma, and map keys may be any value. A prefix such as u8 or f32 gives a
// typed array.
TEST(ValueTextTest, ParsesEachKindOfValue) {
  struct Case {
    const char* text;
    EncodableValue expected;
  };
  const Case cases[] = {
      {"", EncodableValue()},
      {"  null ", EncodableValue()},
      {"true", EncodableValue(true)},
      {"false", EncodableValue(false)},
      {"0", EncodableValue(int32_t{0})},
      {"-7", EncodableValue(int32_t{-7})},
      {"2147483647", EncodableValue(int32_t{2147483647})},
      {"-2147483648", EncodableValue(int32_t{-2147483647 - 1})},
      {"2147483648", EncodableValue(int64_t{2147483648})},
      {"-2147483649", EncodableValue(int64_t{-2147483649})},
      {"5L", EncodableValue(int64_t{5})},
      {"9223372036854775807", EncodableValue(int64_t{9223372036854775807})},
      {"1.5", EncodableValue(1.5)},
      {"-0.25", EncodableValue(-0.25)},
      {"2e3", EncodableValue(2000.0)},
      {"1.5E-1", EncodableValue(0.15)},
      {"\"\"", EncodableValue(std::string())},
      {"\"a b\"", EncodableValue("a b")},
      {"\"q\\\"\\\\\\/\\n\\r\\t\"", EncodableValue("q\"\\/\n\r\t")},
      {"\"\\u00e9\\u20ac\"", EncodableValue("\xC3\xA9\xE2\x82\xAC")},
      {"\"\\ud83d\\ude00\"", EncodableValue("\xF0\x9F\x98\x80")},
      {"\"w\xC3\xB6rld\"", EncodableValue("w\xC3\xB6rld")},
      {"[]", EncodableValue(EncodableList{})},
      {"[1, \"a\", [null],]", EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a"),
                                                           EncodableValue(EncodableList{
                                                               EncodableValue()})})},
      {"{}", EncodableValue(EncodableMap{})},
      {"{\"k\": 1, 2: [true]}",
       EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(1)},
                                   {EncodableValue(2), EncodableValue(EncodableList{
                                                           EncodableValue(true)})}})},
      {"u8[0, 255]", EncodableValue(std::vector<uint8_t>{0, 255})},
      {"i32[-1, 2]", EncodableValue(std::vector<int32_t>{-1, 2})},
      {"i64[1, 5000000000]", EncodableValue(std::vector<int64_t>{1, 5000000000})},
      {"f64[1, 0.5]", EncodableValue(std::vector<double>{1.0, 0.5})},
      {"f32[0.5]", EncodableValue(std::vector<float>{0.5f})},
  };
  for (const Case& test : cases) {
    std::string error;
    std::optional<EncodableValue> value = ParseValueText(test.text, &error);
    // ASSERT ends the test at the first failure, so an empty optional is never read, and it prints
    // the parser's error text.
    ASSERT_TRUE(value.has_value()) << test.text << ": " << error;
    EXPECT_EQ(*value, test.expected) << test.text;
  }
}

TEST(ValueTextTest, RejectsBadText) {
  const char* cases[] = {
      "nul",       "tru e",     "1 2",         "\"open",       "\"bad \\x escape\"",
      "[1, 2",     "[1 2]",     "{\"k\" 1}",   "{\"k\": }",    "1.5L",
      "1.2.3",     "--1",       "-",           "9223372036854775808",
      "u8[256]",   "u8[-1]",    "i32[1.5]",    "\"\\ud83d\"",  "\"\\u12\"",
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParseValueText(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ValueTextTest, FormatsSoThatParsingGivesTheValueBack) {
  struct Case {
    EncodableValue value;
    const char* text;
  };
  const Case cases[] = {
      {EncodableValue(), "null"},
      {EncodableValue(true), "true"},
      {EncodableValue(int32_t{-3}), "-3"},
      {EncodableValue(int64_t{3}), "3L"},
      {EncodableValue(2.0), "2.0"},
      {EncodableValue(0.1), "0.1"},
      {EncodableValue(1e300), "1e+300"},
      {EncodableValue("say \"hi\"\n\x01"), "\"say \\\"hi\\\"\\n\\u0001\""},
      {EncodableValue("\xC3\xA9"), "\"\xC3\xA9\""},
      {EncodableValue(std::vector<uint8_t>{1, 2}), "u8[1, 2]"},
      {EncodableValue(std::vector<int64_t>{-1}), "i64[-1]"},
      {EncodableValue(std::vector<float>{1.0f}), "f32[1.0]"},
      {EncodableValue(EncodableList{EncodableValue("00:00:00"), EncodableValue("CONNECTED")}),
       "[\"00:00:00\", \"CONNECTED\"]"},
      {EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(EncodableList{})}}),
       "{\"a\": []}"},
  };
  for (const Case& test : cases) {
    const std::string text = FormatValueText(test.value);
    EXPECT_EQ(text, test.text);
    // The parse is called without an error pointer here, so a failure shows only the formatted
    // text.
    std::optional<EncodableValue> back = ParseValueText(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, test.value) << text;
  }
}

}  // namespace
}  // namespace kelvor::driver
