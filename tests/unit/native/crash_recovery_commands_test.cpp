// The exact command texts of the kill-switch repair.
#include "crash_recovery_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The policy is reset to block inbound and allow outbound for every profile, with all output sent
// to nul.
TEST(CrashRecoveryCommandsTest, PolicyResetCommand) {
  EXPECT_EQ(FirewallPolicyResetCommand(),
            "cmd.exe /C netsh advfirewall set allprofiles firewallpolicy "
            "blockinbound,allowoutbound >nul 2>&1");
}

// Only the name changes between rules. It sits inside double quotes, and output is discarded the
// same way.
TEST(CrashRecoveryCommandsTest, RuleDeleteCommandQuotesTheName) {
  struct Case {
    const char* rule;
    const char* expected;
  };
  const Case cases[] = {
      {"KELVOR_OVPN_KS_BLOCK_LAN",
       "cmd.exe /C netsh advfirewall firewall delete rule name=\"KELVOR_OVPN_KS_BLOCK_LAN\" "
       ">nul 2>&1"},
      {"KELVOR_HY2_KS_ALLOW_TUN2SOCKS",
       "cmd.exe /C netsh advfirewall firewall delete rule "
       "name=\"KELVOR_HY2_KS_ALLOW_TUN2SOCKS\" >nul 2>&1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirewallRuleDeleteCommand(c.rule), c.expected);
}

// The names go unquoted through cmd: only letters, digits and "_", and
// none twice.
TEST(CrashRecoveryCommandsTest, RuleNamesAreDistinctAndNeedNoEscaping) {
  std::set<std::string_view> seen;
  for (std::string_view rule : kKillSwitchRecoveryRules) {
    // insert returns false in .second for a name already seen, which flags a duplicate.
    EXPECT_TRUE(seen.insert(rule).second) << rule;
    EXPECT_EQ(rule.substr(0, 7), "KELVOR_") << rule;
    for (char c : rule) {
      // Letters here means capitals only, so a lower-case letter fails.
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << rule;
    }
  }
}

}  // namespace
