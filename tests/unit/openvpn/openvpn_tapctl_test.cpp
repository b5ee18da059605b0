// tapctl's command lines and list, openvpn.exe's command line, and the
// reading of openvpn.log in pieces.
#include "openvpn_commands.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Each path and the adapter name is wrapped in double quotes, so a path with spaces stays one
// argument. The expected strings also fix the flags: the adapter is created with hardware id
// wintun, and openvpn.exe runs at verbosity 3 with its log sent to the given file.
TEST(Tapctl, CommandLines) {
  EXPECT_EQ(TapctlListCommand("C:\\K\\tapctl.exe"), "\"C:\\K\\tapctl.exe\" list");
  EXPECT_EQ(TapctlCreateCommand("C:\\K\\tapctl.exe", "KELVOR-OpenVPN"),
            "\"C:\\K\\tapctl.exe\" create --hwid wintun --name \"KELVOR-OpenVPN\"");
  EXPECT_EQ(OpenVpnCommandLine("C:\\K\\openvpn.exe", "C:\\D\\session.ovpn", "C:\\D\\openvpn.log"),
            "\"C:\\K\\openvpn.exe\" --config \"C:\\D\\session.ovpn\" --log \"C:\\D\\openvpn.log\" --verb 3");
}

struct ListCase {
  const char* output;
  bool present;
};

// The adapter counts as present only when a line names it exactly, either as the text after the
// tab or as a bare line. A longer name, words before it, another letter case or empty output all
// give false. A CR before the LF, and a last line with no newline, are both accepted.
TEST(Tapctl, TheListMustNameTheAdapterExactly) {
  const ListCase cases[] = {
      {"{6A1B-01}\tKELVOR-OpenVPN\r\n", true},
      {"{6A1B-02}\tEthernet 2\r\n{6A1B-01}\tKELVOR-OpenVPN", true},
      {"KELVOR-OpenVPN\n", true},
      {"{6A1B-01}\tKELVOR-OpenVPN-old\r\n", false},
      {"{6A1B-01}\tOld KELVOR-OpenVPN\r\n", false},
      {"{6A1B-01}\tkelvor-openvpn\r\n", false},
      {"", false},
  };
  for (const ListCase& c : cases) {
    // Streaming c.output names the failing row in the message, since the loop shares one test.
    EXPECT_EQ(TapctlListHasAdapter(c.output, "KELVOR-OpenVPN"), c.present) << c.output;
  }
}

// The text is 8+2+1+35+5 = 51 bytes. Empty lines, including a bare "\r\n", are dropped, and the
// bytes given start at file offset 100. So next_offset is 151, where the next read should begin.
TEST(OvpnLog, ForwardsLinesWithoutCrAndSkipsEmptyOnes) {
  const std::string text = "a line\r\n\r\n\nInitialization Sequence Completed\r\nlast\n";
  const OvpnLogRead read = ScanOvpnLog(text, 100, false);
  EXPECT_THAT(read.lines, ElementsAre("a line", "Initialization Sequence Completed", "last"));
  EXPECT_TRUE(read.success);
  EXPECT_FALSE(read.auth_failed);
  EXPECT_EQ(read.next_offset, 100 + text.size());
}

TEST(OvpnLog, EitherMarkerCountsAndAuthFailedWinsInTheSameRead) {
  // The markers are case-sensitive. ">STATE:...CONNECTED,SUCCESS" or "Initialization Sequence
  // Completed" sets success, but their lower-case forms do not.
  EXPECT_TRUE(ScanOvpnLog(">STATE:1,CONNECTED,SUCCESS,10.8.0.6\n", 0, false).success);
  EXPECT_FALSE(ScanOvpnLog("connected,success\ninitialization sequence completed\n", 0, false).success);
  const OvpnLogRead both = ScanOvpnLog("Initialization Sequence Completed\nAUTH_FAILED\nmore\n", 0, false);
  EXPECT_TRUE(both.auth_failed);
  // The lines after it are still forwarded: they tell the cause.
  EXPECT_THAT(both.lines, ElementsAre("Initialization Sequence Completed", "AUTH_FAILED", "more"));
}

TEST(OvpnLog, AnUnfinishedLineWaitsForItsEndUnlessTheEngineIsGone) {
  // Only the 4 bytes of "one\n" are consumed. The unfinished "Initialization Seq" is left for the
  // next read, which starts at offset 4 with the whole line: 4 + 33 + 1 = 38.
  const OvpnLogRead first = ScanOvpnLog("one\nInitialization Seq", 0, false);
  EXPECT_THAT(first.lines, ElementsAre("one"));
  EXPECT_FALSE(first.success);
  EXPECT_EQ(first.next_offset, 4u);
  const OvpnLogRead second = ScanOvpnLog("Initialization Sequence Completed\n", first.next_offset, false);
  EXPECT_TRUE(second.success);
  EXPECT_EQ(second.next_offset, 38u);

  // Passing true means no more output will come, so the unterminated 29-byte line is forwarded and
  // scanned anyway, and the offset moves from 9 to 38.
  const OvpnLogRead last = ScanOvpnLog("SIGTERM: AUTH_FAILED received", 9, true);
  EXPECT_TRUE(last.auth_failed);
  EXPECT_THAT(last.lines, ElementsAre("SIGTERM: AUTH_FAILED received"));
  EXPECT_EQ(last.next_offset, 9u + 29u);
}

}  // namespace
