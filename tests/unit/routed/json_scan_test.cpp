#include "json_scan.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ArrayCase {
  const char* name;
  std::string json;
  std::string key;
  std::vector<std::string> expected;
};

TEST(JsonGetStringArray, TakesQuotedItemsBetweenTheBracketsAfterTheKey) {
  const ArrayCase cases[] = {
      {"two items", R"({"blockDomains":["a.example","*.b.example"]})", "blockDomains",
       {"a.example", "*.b.example"}},
      {"blanks around everything", R"({ "k" : [ "a" , "b" ] })", "k", {"a", "b"}},
      {"line breaks between items", "{\"k\":[\n  \"a\",\n  \"b\"\n]}", "k", {"a", "b"}},
      {"second key", R"({"a":["x"],"k":["y","z"]})", "k", {"y", "z"}},
      {"empty array", R"({"k":[]})", "k", {}},
      {"empty string item", R"({"k":["","a"]})", "k", {"", "a"}},
      {"missing key", R"({"other":["x"]})", "k", {}},
      {"key must be quoted whole", R"({"blockDomains":["x"]})", "Domains", {}},
      {"no bracket at all", R"({"k":"v"})", "k", {}},
      {"no closing bracket", R"({"k":["a","b")", "k", {}},
      {"scanner takes the next array even of another key", R"({"k":"none","other":["y"]})", "k", {"y"}},
      {"unpaired quote ends the scan", R"({"k":["a","b]})", "k", {"a"}},
      {"bracket inside an item ends the array", R"({"k":["a]b"]})", "k", {}},
      {"escapes are not undone", R"({"k":["a\"b"]})", "k", {"a\\"}},
      {"backslashes kept", R"({"k":["a\\b"]})", "k", {"a\\\\b"}},
      {"non-ASCII kept as bytes", "{\"k\":[\"\xD0\xBF\xD1\x80\"]}", "k", {"\xD0\xBF\xD1\x80"}},
      {"empty text", "", "k", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonGetStringArray(c.json, c.key), c.expected) << c.name;
  }
}

struct IntCase {
  const char* name;
  std::string json;
  int64_t expected;
};

TEST(JsonGetInt, ReadsTheNumberAfterTheKeysColon) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const IntCase cases[] = {
      {"traffic answer", R"({"tx":123456,"rx":789})", 123456},
      {"missing key", R"({"rx":789})", 0},
      {"key without colon", R"({"tx" 5})", 0},
      {"negative", R"({"tx":-42})", -42},
      {"minus inside the run", R"({"tx":12-3})", 12},
      {"lone minus", R"({"tx":-})", 0},
      {"double minus", R"({"tx":--5})", 0},
      {"leading zeros", R"({"tx":007})", 7},
      {"fraction cut", R"({"tx":1.5})", 1},
      {"blanks and tabs", "{\"tx\": \t 77}", 77},
      {"line feed is not skipped", "{\"tx\":\n5}", 0},
      {"quoted number", R"({"tx":"5"})", 0},
      {"nothing after colon", R"({"tx":})", 0},
      {"largest 64-bit", R"({"tx":9223372036854775807})", kMax},
      {"smallest 64-bit", R"({"tx":-9223372036854775808})", kMin},
      {"overflow", R"({"tx":9223372036854775808})", 0},
      {"negative overflow", R"({"tx":-9223372036854775809})", 0},
      {"far overflow", R"({"tx":123456789012345678901234567890})", 0},
      {"empty text", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonGetInt(c.json, "tx"), c.expected) << c.name << ": " << c.json;
  }
}

TEST(JsonGetInt, EachKeyReadsItsOwnValue) {
  const std::string answer = R"({"tx": 1048576, "rx": 2097152})";
  EXPECT_EQ(JsonGetInt(answer, "tx"), 1048576);
  EXPECT_EQ(JsonGetInt(answer, "rx"), 2097152);
}

}  // namespace
