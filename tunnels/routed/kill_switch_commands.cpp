/*
 * Builds the netsh advfirewall command lines for each engine's kill switch. A KillSwitchProfile
 * holds the rule-name prefix, flags for the tun2socks rule, the TUN check and extra LAN deletions,
 * and its log-line endings. Enabling is one block-all policy command followed by one add command
 * per rule from KillSwitchAllowRules. Disabling restores allowed outbound traffic and deletes
 * every name from KillSwitchRuleNames.
 */
#include "kill_switch_commands.h"

#include <algorithm>

#include "command_args.h"
#include "server_address.h"

const KillSwitchProfile kHysteria2KillSwitch = {
    "KELVOR_HY2_KS_", true, true, false,
    "/32+subnet, hy2-exe, tun2socks-exe, dhcp)", "kill switch disabled"};
const KillSwitchProfile kNaiveProxyKillSwitch = {
    "KELVOR_NAIVE_KS_", false, true, false, "/32+subnet, naive-exe, dhcp)",
    "kill switch disabled (default outbound policy restored)"};
const KillSwitchProfile kOpenVpnKillSwitch = {
    "KELVOR_OVPN_KS_", false, false, true, "/32+subnet, ovpn-exe, dhcp)",
    "kill switch disabled (default outbound policy restored)"};

namespace {

std::string Name(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + std::string(suffix);
}

}  // namespace

KillSwitchRule AllowLoopback(std::string_view prefix) {
  return {Name(prefix, "ALLOW_LO"), "remoteip=127.0.0.0/8"};
}

// Covers multicast, limited broadcast and link-local destinations in one rule.
KillSwitchRule AllowMulticast(std::string_view prefix) {
  return {Name(prefix, "ALLOW_MCAST"), "remoteip=224.0.0.0/4,255.255.255.255,169.254.0.0/16"};
}

// server_ip is written as given, with no prefix length; KillSwitchRefusal requires a dotted IPv4
// address before KillSwitchEnableCommands is used.
KillSwitchRule AllowServer(std::string_view prefix, std::string_view server_ip) {
  return {Name(prefix, "ALLOW_VPN"), "remoteip=" + std::string(server_ip)};
}

KillSwitchRule AllowTunLocal(std::string_view prefix, std::string_view tun_ip) {
  return {Name(prefix, "ALLOW_TUN_LOCAL"), "localip=" + std::string(tun_ip) + "/32"};
}

std::optional<KillSwitchRule> AllowTunSubnet(std::string_view prefix, std::string_view tun_ip) {
  std::size_t last_point = tun_ip.rfind('.');
  if (last_point == std::string_view::npos) return std::nullopt;
  return KillSwitchRule{Name(prefix, "ALLOW_TUN_SUBNET"),
                        "localip=" + std::string(tun_ip.substr(0, last_point)) + ".0/24"};
}

// Double quotes keep a path with spaces as one value.
KillSwitchRule AllowProgram(std::string_view prefix, std::string_view suffix, std::string_view exe) {
  return {Name(prefix, suffix), "program=\"" + std::string(exe) + "\""};
}

KillSwitchRule AllowDhcp(std::string_view prefix) {
  return {Name(prefix, "ALLOW_DHCP"), "protocol=udp remoteport=67,68"};
}

std::vector<KillSwitchRule> KillSwitchAllowRules(const KillSwitchProfile& profile,
                                                 std::string_view server_ip,
                                                 std::string_view tun_ip,
                                                 std::string_view engine_exe,
                                                 std::string_view tun2socks_exe) {
  const std::string_view prefix = profile.rule_prefix;
  // Rule order: loopback, multicast, server, TUN address, TUN subnet, engine program, the
  // tun2socks program when the profile allows it, then DHCP.
  std::vector<KillSwitchRule> rules = {AllowLoopback(prefix), AllowMulticast(prefix),
                                       AllowServer(prefix, server_ip), AllowTunLocal(prefix, tun_ip)};
  if (std::optional<KillSwitchRule> subnet = AllowTunSubnet(prefix, tun_ip)) rules.push_back(*subnet);
  rules.push_back(AllowProgram(prefix, "ALLOW_PROG", engine_exe));
  if (profile.allows_tun2socks) rules.push_back(AllowProgram(prefix, "ALLOW_TUN2SOCKS", tun2socks_exe));
  rules.push_back(AllowDhcp(prefix));
  return rules;
}

// The two policy commands differ only in outbound traffic: blockoutbound while enabled,
// allowoutbound once restored; inbound stays blocked in both.
std::string BlockAllPolicyCommand() {
  return "netsh advfirewall set allprofiles firewallpolicy blockinbound,blockoutbound >nul 2>&1";
}

std::string RestorePolicyCommand() {
  return "netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound >nul 2>&1";
}

std::string AddAllowRuleCommand(const KillSwitchRule& rule) {
  return "netsh advfirewall firewall add rule name=\"" + rule.name + "\" dir=out action=allow " +
         rule.parameters + " enable=yes >nul 2>&1";
}

std::vector<std::string> KillSwitchEnableCommands(const KillSwitchProfile& profile,
                                                  std::string_view server_ip,
                                                  std::string_view tun_ip,
                                                  std::string_view engine_exe,
                                                  std::string_view tun2socks_exe) {
  // The policy comes first, so every allow rule is added after outbound traffic is already
  // blocked.
  std::vector<std::string> commands = {BlockAllPolicyCommand()};
  for (const KillSwitchRule& rule :
       KillSwitchAllowRules(profile, server_ip, tun_ip, engine_exe, tun2socks_exe)) {
    commands.push_back(AddAllowRuleCommand(rule));
  }
  return commands;
}

std::vector<std::string> KillSwitchRuleNames(const KillSwitchProfile& profile) {
  std::vector<std::string_view> suffixes;
  if (profile.deletes_lan_rules) suffixes = {"BLOCK_LAN", "BLOCK_WLAN"};
  // The names include BLOCK_OUT, BLOCK_IN and ALLOW_TUN, which KillSwitchAllowRules never adds, so
  // disabling also deletes rules with those names.
  for (std::string_view suffix : {"BLOCK_OUT", "BLOCK_IN", "ALLOW_LO", "ALLOW_MCAST", "ALLOW_TUN",
                                  "ALLOW_TUN_LOCAL", "ALLOW_TUN_SUBNET", "ALLOW_VPN", "ALLOW_PROG"}) {
    suffixes.push_back(suffix);
  }
  if (profile.allows_tun2socks) suffixes.push_back("ALLOW_TUN2SOCKS");
  suffixes.push_back("ALLOW_DHCP");

  std::vector<std::string> names;
  for (std::string_view suffix : suffixes) names.push_back(Name(profile.rule_prefix, suffix));
  return names;
}

std::vector<std::string> KillSwitchDisableCommands(const KillSwitchProfile& profile) {
  const std::vector<std::string> names = KillSwitchRuleNames(profile);
  // Padding lines every ">nul" up in one column: the longest name gets one space, and a name three
  // characters shorter gets four.
  std::size_t width = 0;
  for (const std::string& name : names) width = std::max(width, name.size());

  std::vector<std::string> commands = {RestorePolicyCommand()};
  for (const std::string& name : names) {
    commands.push_back("netsh advfirewall firewall delete rule name=\"" + name + "\"" +
                       std::string(width - name.size() + 1, ' ') + ">nul 2>&1");
  }
  return commands;
}

std::optional<std::string> KillSwitchRefusal(const KillSwitchProfile& profile,
                                             std::string_view server_ip, std::string_view tun_ip) {
  // The server check runs for every profile; the TUN check runs only for profiles that require it.
  if (!IsDottedIpv4(server_ip)) return "kill-switch refused \xE2\x80\x94 no resolved server IP";
  if (profile.requires_tun_ip && !IsSafeCommandArg(tun_ip)) {
    return "kill-switch refused \xE2\x80\x94 no TUN IP";
  }
  return std::nullopt;
}

std::string KillSwitchEnabledLine(const KillSwitchProfile& profile, std::string_view server_ip,
                                  std::string_view tun_ip) {
  return "kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, server=" +
         std::string(server_ip) + ", tun=" + std::string(tun_ip) + profile.enabled_ending;
}
