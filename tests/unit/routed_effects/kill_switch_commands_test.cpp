#include "kill_switch_commands.h"

#include "crash_recovery_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Commands = std::vector<std::string>;

constexpr char kHy2Exe[] = "C:\\Program Files\\KELVOR\\hysteria2.exe";
constexpr char kTun2socksExe[] = "C:\\Program Files\\KELVOR\\tun2socks.exe";

std::string Add(const std::string& name, const std::string& parameters) {
  return "netsh advfirewall firewall add rule name=\"" + name + "\" dir=out action=allow " +
         parameters + " enable=yes >nul 2>&1";
}

std::string Delete(const std::string& name, std::size_t blanks) {
  return "netsh advfirewall firewall delete rule name=\"" + name + "\"" + std::string(blanks, ' ') +
         ">nul 2>&1";
}

TEST(KillSwitchEnableCommands, Hysteria2BlocksByPolicyThenAllowsItsNineRulesInOrder) {
  EXPECT_EQ(KillSwitchEnableCommands(kHysteria2KillSwitch, "203.0.113.7", "10.255.1.2", kHy2Exe,
                                     kTun2socksExe),
            (Commands{
                "netsh advfirewall set allprofiles firewallpolicy blockinbound,blockoutbound >nul 2>&1",
                "netsh advfirewall firewall add rule name=\"KELVOR_HY2_KS_ALLOW_LO\" dir=out "
                "action=allow remoteip=127.0.0.0/8 enable=yes >nul 2>&1",
                Add("KELVOR_HY2_KS_ALLOW_MCAST", "remoteip=224.0.0.0/4,255.255.255.255,169.254.0.0/16"),
                Add("KELVOR_HY2_KS_ALLOW_VPN", "remoteip=203.0.113.7"),
                Add("KELVOR_HY2_KS_ALLOW_TUN_LOCAL", "localip=10.255.1.2/32"),
                Add("KELVOR_HY2_KS_ALLOW_TUN_SUBNET", "localip=10.255.1.0/24"),
                Add("KELVOR_HY2_KS_ALLOW_PROG", "program=\"C:\\Program Files\\KELVOR\\hysteria2.exe\""),
                Add("KELVOR_HY2_KS_ALLOW_TUN2SOCKS",
                    "program=\"C:\\Program Files\\KELVOR\\tun2socks.exe\""),
                Add("KELVOR_HY2_KS_ALLOW_DHCP", "protocol=udp remoteport=67,68"),
            }));
}

TEST(KillSwitchEnableCommands, NaiveProxyAndOpenVpnHaveNoTun2socksRule) {
  EXPECT_EQ(KillSwitchEnableCommands(kNaiveProxyKillSwitch, "198.51.100.4", "10.255.2.2",
                                     "D:\\K\\naive.exe", "D:\\K\\tun2socks.exe"),
            (Commands{
                "netsh advfirewall set allprofiles firewallpolicy blockinbound,blockoutbound >nul 2>&1",
                Add("KELVOR_NAIVE_KS_ALLOW_LO", "remoteip=127.0.0.0/8"),
                Add("KELVOR_NAIVE_KS_ALLOW_MCAST", "remoteip=224.0.0.0/4,255.255.255.255,169.254.0.0/16"),
                Add("KELVOR_NAIVE_KS_ALLOW_VPN", "remoteip=198.51.100.4"),
                Add("KELVOR_NAIVE_KS_ALLOW_TUN_LOCAL", "localip=10.255.2.2/32"),
                Add("KELVOR_NAIVE_KS_ALLOW_TUN_SUBNET", "localip=10.255.2.0/24"),
                Add("KELVOR_NAIVE_KS_ALLOW_PROG", "program=\"D:\\K\\naive.exe\""),
                Add("KELVOR_NAIVE_KS_ALLOW_DHCP", "protocol=udp remoteport=67,68"),
            }));
  EXPECT_EQ(KillSwitchEnableCommands(kOpenVpnKillSwitch, "192.0.2.9", "10.8.0.6", "D:\\K\\openvpn.exe",
                                     "D:\\K\\tun2socks.exe"),
            (Commands{
                "netsh advfirewall set allprofiles firewallpolicy blockinbound,blockoutbound >nul 2>&1",
                Add("KELVOR_OVPN_KS_ALLOW_LO", "remoteip=127.0.0.0/8"),
                Add("KELVOR_OVPN_KS_ALLOW_MCAST", "remoteip=224.0.0.0/4,255.255.255.255,169.254.0.0/16"),
                Add("KELVOR_OVPN_KS_ALLOW_VPN", "remoteip=192.0.2.9"),
                Add("KELVOR_OVPN_KS_ALLOW_TUN_LOCAL", "localip=10.8.0.6/32"),
                Add("KELVOR_OVPN_KS_ALLOW_TUN_SUBNET", "localip=10.8.0.0/24"),
                Add("KELVOR_OVPN_KS_ALLOW_PROG", "program=\"D:\\K\\openvpn.exe\""),
                Add("KELVOR_OVPN_KS_ALLOW_DHCP", "protocol=udp remoteport=67,68"),
            }));
}

TEST(KillSwitchAllowRules, ATunAddressWithoutAPointGetsNoSubnetRule) {
  std::vector<std::string> names;
  for (const KillSwitchRule& rule :
       KillSwitchAllowRules(kHysteria2KillSwitch, "203.0.113.7", "fe80", kHy2Exe, kTun2socksExe)) {
    names.push_back(rule.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "KELVOR_HY2_KS_ALLOW_LO", "KELVOR_HY2_KS_ALLOW_MCAST", "KELVOR_HY2_KS_ALLOW_VPN",
                       "KELVOR_HY2_KS_ALLOW_TUN_LOCAL", "KELVOR_HY2_KS_ALLOW_PROG",
                       "KELVOR_HY2_KS_ALLOW_TUN2SOCKS", "KELVOR_HY2_KS_ALLOW_DHCP"}));
  EXPECT_EQ(AllowTunLocal("KELVOR_HY2_KS_", "fe80").parameters, "localip=fe80/32");
  EXPECT_FALSE(AllowTunSubnet("KELVOR_HY2_KS_", "").has_value());
  // Cut before the last point, whatever the octets are.
  EXPECT_EQ(AllowTunSubnet("P_", "172.20.30.40")->parameters, "localip=172.20.30.0/24");
}

TEST(KillSwitchDisableCommands, Hysteria2RestoresThePolicyThenDeletesElevenPaddedNames) {
  EXPECT_EQ(KillSwitchDisableCommands(kHysteria2KillSwitch),
            (Commands{
                "netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound >nul 2>&1",
                Delete("KELVOR_HY2_KS_BLOCK_OUT", 8),
                Delete("KELVOR_HY2_KS_BLOCK_IN", 9),
                Delete("KELVOR_HY2_KS_ALLOW_LO", 9),
                Delete("KELVOR_HY2_KS_ALLOW_MCAST", 6),
                Delete("KELVOR_HY2_KS_ALLOW_TUN", 8),
                Delete("KELVOR_HY2_KS_ALLOW_TUN_LOCAL", 2),
                Delete("KELVOR_HY2_KS_ALLOW_TUN_SUBNET", 1),
                Delete("KELVOR_HY2_KS_ALLOW_VPN", 8),
                Delete("KELVOR_HY2_KS_ALLOW_PROG", 7),
                Delete("KELVOR_HY2_KS_ALLOW_TUN2SOCKS", 2),
                Delete("KELVOR_HY2_KS_ALLOW_DHCP", 7),
            }));
}

TEST(KillSwitchDisableCommands, EveryEngineDeletesItsNamesAlignedToOneColumn) {
  for (const KillSwitchProfile* profile :
       {&kHysteria2KillSwitch, &kNaiveProxyKillSwitch, &kOpenVpnKillSwitch}) {
    const Commands commands = KillSwitchDisableCommands(*profile);
    const std::vector<std::string> names = KillSwitchRuleNames(*profile);
    ASSERT_EQ(commands.size(), names.size() + 1) << profile->rule_prefix;
    EXPECT_EQ(commands[0], "netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound >nul 2>&1");
    const std::size_t column = commands[1].find(">nul");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& command = commands[i + 1];
      const std::string head = "netsh advfirewall firewall delete rule name=\"" + names[i] + "\" ";
      EXPECT_EQ(command.substr(0, head.size()), head);
      EXPECT_EQ(command.find(">nul"), column) << command;
      EXPECT_EQ(command.find_first_not_of(' ', head.size()), column) << command;
      EXPECT_EQ(command.substr(column), ">nul 2>&1");
    }
  }
}

// Together the three lists are the names a crash recovery deletes.
TEST(KillSwitchRuleNames, TheThreeEnginesNameThirtyThreeRules) {
  std::vector<std::string> all;
  for (const KillSwitchProfile* profile :
       {&kOpenVpnKillSwitch, &kNaiveProxyKillSwitch, &kHysteria2KillSwitch}) {
    for (const std::string& name : KillSwitchRuleNames(*profile)) all.push_back(name);
  }
  EXPECT_EQ(all, (std::vector<std::string>{
                     "KELVOR_OVPN_KS_BLOCK_LAN",        "KELVOR_OVPN_KS_BLOCK_WLAN",
                     "KELVOR_OVPN_KS_BLOCK_OUT",        "KELVOR_OVPN_KS_BLOCK_IN",
                     "KELVOR_OVPN_KS_ALLOW_LO",         "KELVOR_OVPN_KS_ALLOW_MCAST",
                     "KELVOR_OVPN_KS_ALLOW_TUN",        "KELVOR_OVPN_KS_ALLOW_TUN_LOCAL",
                     "KELVOR_OVPN_KS_ALLOW_TUN_SUBNET", "KELVOR_OVPN_KS_ALLOW_VPN",
                     "KELVOR_OVPN_KS_ALLOW_PROG",       "KELVOR_OVPN_KS_ALLOW_DHCP",
                     "KELVOR_NAIVE_KS_BLOCK_OUT",       "KELVOR_NAIVE_KS_BLOCK_IN",
                     "KELVOR_NAIVE_KS_ALLOW_LO",        "KELVOR_NAIVE_KS_ALLOW_MCAST",
                     "KELVOR_NAIVE_KS_ALLOW_TUN",       "KELVOR_NAIVE_KS_ALLOW_TUN_LOCAL",
                     "KELVOR_NAIVE_KS_ALLOW_TUN_SUBNET", "KELVOR_NAIVE_KS_ALLOW_VPN",
                     "KELVOR_NAIVE_KS_ALLOW_PROG",      "KELVOR_NAIVE_KS_ALLOW_DHCP",
                     "KELVOR_HY2_KS_BLOCK_OUT",         "KELVOR_HY2_KS_BLOCK_IN",
                     "KELVOR_HY2_KS_ALLOW_LO",          "KELVOR_HY2_KS_ALLOW_MCAST",
                     "KELVOR_HY2_KS_ALLOW_TUN",         "KELVOR_HY2_KS_ALLOW_TUN_LOCAL",
                     "KELVOR_HY2_KS_ALLOW_TUN_SUBNET",  "KELVOR_HY2_KS_ALLOW_VPN",
                     "KELVOR_HY2_KS_ALLOW_PROG",        "KELVOR_HY2_KS_ALLOW_TUN2SOCKS",
                     "KELVOR_HY2_KS_ALLOW_DHCP"}));
  // The crash recovery deletes exactly these, in this order.
  EXPECT_EQ(all, std::vector<std::string>(kKillSwitchRecoveryRules.begin(), kKillSwitchRecoveryRules.end()));
}

// Every name an enable adds is one the disable deletes.
TEST(KillSwitchRuleNames, CoverEveryRuleAnEnableAdds) {
  for (const KillSwitchProfile* profile :
       {&kHysteria2KillSwitch, &kNaiveProxyKillSwitch, &kOpenVpnKillSwitch}) {
    const std::vector<std::string> names = KillSwitchRuleNames(*profile);
    for (const KillSwitchRule& rule :
         KillSwitchAllowRules(*profile, "203.0.113.7", "10.255.1.2", kHy2Exe, kTun2socksExe)) {
      EXPECT_NE(std::find(names.begin(), names.end(), rule.name), names.end()) << rule.name;
    }
  }
}

struct RefusalCase {
  const KillSwitchProfile* profile;
  const char* server_ip;
  const char* tun_ip;
  const char* refusal;  // null: allowed
};

TEST(KillSwitchRefusal, NeedsAnIpv4ServerAddressAndForTun2socksEnginesATunAddress) {
  const RefusalCase cases[] = {
      {&kHysteria2KillSwitch, "203.0.113.7", "10.255.1.2", nullptr},
      {&kHysteria2KillSwitch, "", "10.255.1.2", "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      {&kHysteria2KillSwitch, "1.2.3.4 dir=in", "10.255.1.2",
       "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      // Safe characters, but no address: routing refuses them as well.
      {&kHysteria2KillSwitch, "999.1.1.1", "10.255.1.2",
       "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      {&kHysteria2KillSwitch, "1.2.3.", "10.255.1.2",
       "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      {&kNaiveProxyKillSwitch, "example.com", "10.255.2.2",
       "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      {&kHysteria2KillSwitch, "203.0.113.7", "", "kill-switch refused \xE2\x80\x94 no TUN IP"},
      {&kNaiveProxyKillSwitch, "203.0.113.7", "10.255.2.2\"", "kill-switch refused \xE2\x80\x94 no TUN IP"},
      {&kNaiveProxyKillSwitch, "", "", "kill-switch refused \xE2\x80\x94 no resolved server IP"},
      {&kOpenVpnKillSwitch, "192.0.2.9", "", nullptr},
      {&kOpenVpnKillSwitch, "", "10.8.0.6", "kill-switch refused \xE2\x80\x94 no resolved server IP"},
  };
  for (const RefusalCase& c : cases) {
    std::optional<std::string> refusal = KillSwitchRefusal(*c.profile, c.server_ip, c.tun_ip);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << c.profile->rule_prefix << " " << c.server_ip;
    } else {
      EXPECT_EQ(refusal.value_or("(allowed)"), c.refusal) << c.profile->rule_prefix << " " << c.server_ip;
    }
  }
}

TEST(KillSwitchLines, NameTheAddressesAndTheEnginesOwnPrograms) {
  EXPECT_EQ(KillSwitchEnabledLine(kHysteria2KillSwitch, "203.0.113.7", "10.255.1.2"),
            "kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, "
            "server=203.0.113.7, tun=10.255.1.2/32+subnet, hy2-exe, tun2socks-exe, dhcp)");
  EXPECT_EQ(KillSwitchEnabledLine(kNaiveProxyKillSwitch, "198.51.100.4", "10.255.2.2"),
            "kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, "
            "server=198.51.100.4, tun=10.255.2.2/32+subnet, naive-exe, dhcp)");
  EXPECT_EQ(KillSwitchEnabledLine(kOpenVpnKillSwitch, "192.0.2.9", "10.8.0.6"),
            "kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, "
            "server=192.0.2.9, tun=10.8.0.6/32+subnet, ovpn-exe, dhcp)");
  EXPECT_STREQ(kHysteria2KillSwitch.disabled_line, "kill switch disabled");
  EXPECT_STREQ(kNaiveProxyKillSwitch.disabled_line, "kill switch disabled (default outbound policy restored)");
  EXPECT_STREQ(kOpenVpnKillSwitch.disabled_line, "kill switch disabled (default outbound policy restored)");
}

}  // namespace
