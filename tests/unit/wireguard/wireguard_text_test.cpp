/*
 * Exercises the text helpers around the WireGuard tools: trimming tool output, finding an
 * interface name in a listing, summing per-peer transfer counters, building quoted command lines,
 * and reading start arguments from a method-call map into defaults and a log line.
 */
#include "wireguard_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

// Strips blanks, tabs, CR and LF from both ends only; whitespace inside the text is left as it is.
TEST(WireGuardTrim, CutsBlanksTabsAndLineEndsAtBothEndsOnly) {
  EXPECT_EQ(TrimToolOutput("  \tKEY=\r\n"), "KEY=");
  EXPECT_EQ(TrimToolOutput("a b\tc"), "a b\tc");
  EXPECT_EQ(TrimToolOutput(" \r\n\t "), "");
  EXPECT_EQ(TrimToolOutput(""), "");
  // Only the four trimmed characters: a vertical tab is kept.
  EXPECT_EQ(TrimToolOutput("\vk\v"), "\vk\v");
}

// A name matches only as a whole token between blanks, tabs or line ends, and the match is
// case-sensitive, so Kelvor and kelvor0 do not count.
TEST(WireGuardInterfaceList, MatchesOnlyTheWholeNameWithItsCase) {
  struct Case {
    const char* list;
    bool has;
  } cases[] = {
      {"kelvor0 kelvor", true},
      {"kelvor\n", true},
      {"wg0\r\nkelvor\r\n", true},
      {"\tkelvor\t", true},
      {"Kelvor", false},
      {"kelvor0", false},
      {"xkelvor kelvorx", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterfaceListHas(c.list, "kelvor"), c.has) << c.list;
  }
}

// Each line is key, received and sent, separated by tabs. ok is true once at least one line is
// read in full. A line whose sent field fails still adds its received count; a line whose received
// field fails adds nothing. A number may have surrounding blanks, a sign, or trailing characters,
// as in 9x.
TEST(WireGuardTransfer, SumsPeersAndSkipsWhatItCannotRead) {
  struct Case {
    const char* name;
    std::string output;
    int64_t received;
    int64_t sent;
    bool ok;
  } cases[] = {
      {"one peer", "KEY\t100\t20\n", 100, 20, true},
      {"two peers summed", "A\t100\t20\nB\t5\t7\n", 105, 27, true},
      {"CR LF lines", "A\t100\t20\r\nB\t5\t7\r\n", 105, 27, true},
      {"empty output", "", 0, 0, false},
      {"only line ends", "\n\r\n", 0, 0, false},
      {"sent unreadable keeps received, not ok", "K\t12\tx\n", 12, 0, false},
      {"received unreadable ends the line", "K\tx\t12\n", 0, 0, false},
      {"a good line beside a bad one", "K\t12\tx\nL\t3\t4\n", 15, 4, true},
      {"fewer than three fields", "K\t12\n", 0, 0, false},
      {"extra fields ignored, blanks and sign allowed", "K\t +8 \t 9x\tmore\n", 8, 9, true},
      {"out of range", "K\t99999999999999999999\t1\n", 0, 0, false},
      {"no line end at the last line", "K\t1\t2", 1, 2, true},
      // A count that would take a sum past 64 bits reads as unreadable.
      {"received sum past 64 bits", "A\t9223372036854775807\t1\nB\t1\t2\nC\t3\t4\n",
       std::numeric_limits<int64_t>::max(), 1, true},
      {"sent sum past 64 bits", "A\t1\t9223372036854775800\nB\t2\t8\nC\t3\t-5\n", 6,
       9223372036854775795, true},
      {"negative sum past 64 bits", "A\t-9223372036854775808\t0\nB\t-1\t0\n",
       std::numeric_limits<int64_t>::min(), 0, true},
  };
  // Worked overflow cases. In the first, A's received is already the maximum, so B's and C's
  // received counts would overflow; both lines are skipped, leaving A's sent of 1. In the second,
  // B's sent would push the total past the maximum, so only B's received of 2 is kept; C's -5 then
  // fits. That gives 1+2+3 = 6 received and 9223372036854775800 - 5 sent.
  for (const Case& c : cases) {
    const TransferTotals totals = ParseTransfer(c.output);
    EXPECT_EQ(totals.received, c.received) << c.name;
    EXPECT_EQ(totals.sent, c.sent) << c.name;
    EXPECT_EQ(totals.ok, c.ok) << c.name;
  }
}

// Tool paths are wrapped in double quotes because they may contain spaces, and so is the tunnel
// file path. The tunnel name and the fixed subcommands are left bare.
TEST(WireGuardCommands, QuoteTheProgramAndTheTunnelFile) {
  const std::string awg = "C:\\Program Files\\K\\awg.exe";
  const std::string amnezia = "C:\\Program Files\\K\\amneziawg.exe";
  EXPECT_EQ(GenkeyCommand(awg), "\"C:\\Program Files\\K\\awg.exe\" genkey");
  EXPECT_EQ(PubkeyCommand(awg), "\"C:\\Program Files\\K\\awg.exe\" pubkey");
  EXPECT_EQ(ShowInterfacesCommand(awg), "\"C:\\Program Files\\K\\awg.exe\" show interfaces");
  EXPECT_EQ(ShowTransferCommand(awg, "kelvor"),
            "\"C:\\Program Files\\K\\awg.exe\" show kelvor transfer");
  EXPECT_EQ(InstallTunnelCommand(amnezia, "C:\\Users\\A B\\kelvor.conf"),
            "\"C:\\Program Files\\K\\amneziawg.exe\" /installtunnelservice "
            "\"C:\\Users\\A B\\kelvor.conf\"");
  EXPECT_EQ(UninstallTunnelCommand(amnezia, "kelvor"),
            "\"C:\\Program Files\\K\\amneziawg.exe\" /uninstalltunnelservice kelvor");
}

// A key whose value has the wrong type counts as missing: a number for wgConfig, a string for
// killSwitchEnabled, an int for blockLANTraffic. An empty name also falls back to WireGuard.
TEST(WireGuardStartArgs, DefaultsForMissingAndMistypedKeys) {
  const WireGuardStartArgs none = ReadWireGuardStartArgs(EncodableMap{});
  EXPECT_EQ(none.config, "");
  EXPECT_EQ(none.name, "WireGuard");
  EXPECT_FALSE(none.kill_switch);

  const WireGuardStartArgs mistyped = ReadWireGuardStartArgs(EncodableMap{
      {EncodableValue("wgConfig"), EncodableValue(5)},
      {EncodableValue("name"), EncodableValue("")},
      {EncodableValue("killSwitchEnabled"), EncodableValue("true")},
      {EncodableValue("blockLANTraffic"), EncodableValue(1)},
  });
  EXPECT_EQ(mistyped.config, "");
  EXPECT_EQ(mistyped.name, "WireGuard");
  EXPECT_FALSE(mistyped.kill_switch);
  EXPECT_FALSE(mistyped.block_lan);

  const WireGuardStartArgs given = ReadWireGuardStartArgs(EncodableMap{
      {EncodableValue("wgConfig"), EncodableValue("[Interface]\r\nPrivateKey = k\r\n")},
      {EncodableValue("name"), EncodableValue("Home")},
      {EncodableValue("serverType"), EncodableValue("amneziawg")},
      {EncodableValue("killSwitchEnabled"), EncodableValue(true)},
      {EncodableValue("blockLANTraffic"), EncodableValue(false)},
  });
  // conf_bytes counts the raw config including CR LF: 11+2+14+2 = 29. Booleans print as 1 or 0,
  // and a missing serverType prints as nothing after type=.
  EXPECT_EQ(StartLogLine(given),
            "Start name=Home type=amneziawg conf_bytes=29 kill_switch=1 block_lan=0");
  EXPECT_EQ(StartLogLine(mistyped), "Start name=WireGuard type= conf_bytes=0 kill_switch=0 block_lan=0");
}

}  // namespace
