// The output tail that "dumpLogs" returns, the console echo of a chunk and
// the engine's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "singbox_command_line.h"
#include "singbox_output_tail.h"

namespace {

// Builds a deterministic text whose letter cycle shifts every 26 bytes, so a wrong cut shows up.
// For example, i=0 gives 'a', i=1 gives 'h' and i=26 gives 183 % 26 = 1, so 'b'.
std::string Pattern(size_t bytes) {
  std::string text;
  for (size_t i = 0; i < bytes; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST(SingBoxOutputTail, KeepsExactlyTheNewestBytesWhateverTheChunking) {
  struct Case {
    const char* name;
    size_t total;
    size_t chunk;
  };
  // Totals fall under, on and over kSingBoxLogTailBytes; 5000 is taken as under the bound.
  const Case cases[] = {
      {"small output stays whole", 5000, 1023},
      {"exactly the bound", kSingBoxLogTailBytes, 1023},
      {"one byte over the bound", kSingBoxLogTailBytes + 1, 1023},
      {"20000 bytes in reader-sized chunks", 20000, 1023},
      {"20000 bytes in odd pieces", 20000, 37},
      {"one chunk larger than the bound", 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = Pattern(c.total);
    std::string tail;
    // The output is fed in chunk-sized pieces; the last piece may be shorter.
    for (size_t at = 0; at < output.size(); at += c.chunk) AppendToOutputTail(tail, output.substr(at, c.chunk));
    // The tail keeps min(total, bound) bytes, all taken from the end of the output.
    const size_t kept = std::min(c.total, kSingBoxLogTailBytes);
    EXPECT_EQ(tail, output.substr(output.size() - kept));
  }
}

// The tail is not reset between runs; a restart's output is appended and trimmed as one stream.
TEST(SingBoxOutputTail, ARestartsOutputFollowsThePreviousRunsTail) {
  std::string tail;
  const std::string first = Pattern(20000);
  AppendToOutputTail(tail, first);
  AppendToOutputTail(tail, "second run\r\n");
  const std::string both = first + "second run\r\n";
  EXPECT_EQ(tail, both.substr(both.size() - kSingBoxLogTailBytes));
}

// The tail keeps all 7 bytes including the NUL. The echo adds the "[sing-box] " prefix and stops
// at the NUL.
TEST(SingBoxOutputTail, KeepsZeroBytesButTheEchoEndsAtTheFirst) {
  std::string tail;
  const std::string chunk("ab\0cd\r\n", 7);
  AppendToOutputTail(tail, chunk);
  EXPECT_EQ(tail, chunk);
  EXPECT_EQ(OutputEcho(chunk), "[sing-box] ab");
  EXPECT_EQ(OutputEcho("INFO started\r\n"), "[sing-box] INFO started\r\n");
}

// The executable, configuration and directory paths are each quoted whole, so spaces stay inside
// them. They appear in the order exe, "run -c" config, "-D" directory.
TEST(SingBoxCommandLine, QuotesEachPath) {
  EXPECT_EQ(SingBoxCommandLine("C:\\Program Files\\KELVOR\\sing-box.exe",
                               "C:\\Users\\a b\\AppData\\Local\\KELVOR\\singbox\\config.json",
                               "C:\\Users\\a b\\AppData\\Local\\KELVOR\\singbox"),
            "\"C:\\Program Files\\KELVOR\\sing-box.exe\" run -c "
            "\"C:\\Users\\a b\\AppData\\Local\\KELVOR\\singbox\\config.json\" -D "
            "\"C:\\Users\\a b\\AppData\\Local\\KELVOR\\singbox\"");
}

}  // namespace
