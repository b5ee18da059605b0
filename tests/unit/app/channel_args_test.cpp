/*
 * Checks GetStringArg against a single map that holds one value of each kind the codec can carry.
 * Only a string stored under exactly the requested key comes back; numbers, bools, null, lists,
 * nested maps, missing keys, a key of another type with the same text, and a key differing only in
 * case all give an empty string.
 */
#include "channel_args.h"

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>

#include <ostream>
#include <string>

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// One table row: the test-name suffix, the key to look up, and the string expected back.
struct ArgCase {
  const char* name;
  const char* key;
  std::string expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class GetStringArgTest : public testing::TestWithParam<ArgCase> {
 protected:
  // One value per EncodableValue kind, plus an empty string. This lets an empty result from a
  // non-string key be told apart from a real empty value.
  const EncodableMap args_{
      {EncodableValue("link"), EncodableValue("hy2://secret@example.com:443")},
      {EncodableValue("name"), EncodableValue(std::string("\xd0\x94\xd0\xbe\xd0\xbc"))},
      {EncodableValue("port"), EncodableValue(5)},
      {EncodableValue("empty"), EncodableValue(std::string())},
      {EncodableValue("flag"), EncodableValue(true)},
      {EncodableValue("nothing"), EncodableValue()},
      {EncodableValue("routes"), EncodableValue(EncodableList{EncodableValue("10.0.0.0/8")})},
      {EncodableValue("nested"),
       EncodableValue(EncodableMap{{EncodableValue("link"), EncodableValue("inner")}})},
      // A key of another type must not match its text.
      {EncodableValue(7), EncodableValue("seven")},
  };
};

TEST_P(GetStringArgTest, Reads) {
  EXPECT_EQ(GetStringArg(args_, GetParam().key), GetParam().expected);
}

// The name lambda makes each case's name the test suffix, so names must stay unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetStringArgTest,
    testing::Values(ArgCase{"String", "link", "hy2://secret@example.com:443"},
                    ArgCase{"NonAsciiString", "name", "\xd0\x94\xd0\xbe\xd0\xbc"},
                    ArgCase{"Number", "port", ""}, ArgCase{"EmptyString", "empty", ""},
                    ArgCase{"Bool", "flag", ""}, ArgCase{"Null", "nothing", ""},
                    ArgCase{"List", "routes", ""}, ArgCase{"NestedMap", "nested", ""},
                    ArgCase{"Missing", "dnsServers", ""}, ArgCase{"NumberKeyText", "7", ""},
                    ArgCase{"CaseSensitive", "Link", ""}),
    [](const testing::TestParamInfo<ArgCase>& info) { return info.param.name; });

}  // namespace
