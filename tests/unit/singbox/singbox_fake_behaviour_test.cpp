// What the fake sing-box.exe takes from its configuration: the words of
// "kelvor_fake", and the output pattern tests compare "dumpLogs" with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "singbox_behaviour.h"

namespace kelvor::fakes {
namespace {

// A configuration without "kelvor_fake" keeps every default: no timed exit, no output and no
// holding.
TEST(SingBoxFakeBehaviour, ReadsTheWordsOfItsConfiguration) {
  std::string error;
  // Leading whitespace before the JSON is accepted.
  std::optional<SingBoxBehaviour> plain = ParseSingBoxBehaviour("  {\"log\": {\"level\": \"info\"}}", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->exit_after_ms);
  EXPECT_EQ(plain->output_bytes, 0u);
  EXPECT_FALSE(plain->hold_output);

  // "exit-after" takes milliseconds and an exit code, "output" takes a byte count and a piece
  // size, and "hold-output" is a flag. CRLF and spaces around the colon are accepted.
  std::optional<SingBoxBehaviour> all = ParseSingBoxBehaviour(
      "{\"log\": {},\r\n \"kelvor_fake\" : \"exit-after 2000 -3 output 20000 700 hold-output\"}", error);
  ASSERT_TRUE(all) << error;
  EXPECT_EQ(all->exit_after_ms, std::optional<std::uint32_t>(2000));
  EXPECT_EQ(all->exit_code, -3);
  EXPECT_EQ(all->output_bytes, 20000u);
  EXPECT_EQ(all->output_piece, 700u);
  EXPECT_TRUE(all->hold_output);
}

TEST(SingBoxFakeBehaviour, RefusesWhatItCannotRead) {
  // The cases, in order: empty text, non-JSON, a non-object, a non-string value, non-numeric
  // milliseconds, a zero piece size, a missing piece size and an unknown word.
  const char* bad[] = {
      "",
      "not json",
      "[1, 2]",
      "{\"kelvor_fake\": 5}",
      "{\"kelvor_fake\": \"exit-after soon 1\"}",
      "{\"kelvor_fake\": \"output 100 0\"}",
      "{\"kelvor_fake\": \"output 100\"}",
      "{\"kelvor_fake\": \"explode\"}",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(ParseSingBoxBehaviour(text, error)) << text;
    // Every refusal also explains itself in error.
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SingBoxFakeBehaviour, OutputPatternHasTheSizeAskedAndNoRepeatedLine) {
  for (std::uint64_t bytes : {0ull, 1ull, 45ull, 20000ull}) {
    // The length always equals the request, including 0.
    EXPECT_EQ(SingBoxOutputPattern(bytes).size(), bytes);
  }
  const std::string text = SingBoxOutputPattern(20000);
  // A shorter pattern is a prefix of a longer one, so the pattern does not depend on the requested
  // size.
  EXPECT_EQ(SingBoxOutputPattern(500), text.substr(0, 500));
  std::set<std::string> lines;
  size_t count = 0;
  // Lines are split on CRLF; any text after the last CRLF is not counted.
  for (size_t at = 0; text.find("\r\n", at) != std::string::npos; ++count) {
    const size_t end = text.find("\r\n", at);
    lines.insert(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_GT(count, 100u);
  // The set is as large as the count, so no line repeats.
  EXPECT_EQ(lines.size(), count);
}

}  // namespace
}  // namespace kelvor::fakes
