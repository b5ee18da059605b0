// The firewall kill switch as netsh command lines: block everything by
// default policy, then allow only what the tunnel itself needs, one named
// rule each. The three routed engines differ only in their profile. No
// windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_KILL_SWITCH_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_KILL_SWITCH_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KillSwitchProfile {
  const char* rule_prefix;      // "KELVOR_HY2_KS_"
  bool allows_tun2socks;        // Hysteria2's traffic leaves through tun2socks
  bool requires_tun_ip;         // OpenVPN learns its address late and does not test it
  bool deletes_lan_rules;       // OpenVPN's BLOCK_LAN and BLOCK_WLAN names
  const char* enabled_ending;   // after "tun=<ip>": "/32+subnet, hy2-exe, tun2socks-exe, dhcp)"
  const char* disabled_line;    // "kill switch disabled"
};

extern const KillSwitchProfile kHysteria2KillSwitch;
extern const KillSwitchProfile kNaiveProxyKillSwitch;
extern const KillSwitchProfile kOpenVpnKillSwitch;

// One outbound allow rule: its full name and its netsh parameters.
struct KillSwitchRule {
  std::string name;
  std::string parameters;
  bool operator==(const KillSwitchRule&) const = default;
};

// The steps of the rule set, each one rule.
KillSwitchRule AllowLoopback(std::string_view prefix);
KillSwitchRule AllowMulticast(std::string_view prefix);  // with broadcast and link-local
KillSwitchRule AllowServer(std::string_view prefix, std::string_view server_ip);
KillSwitchRule AllowTunLocal(std::string_view prefix, std::string_view tun_ip);
// The adapter's /24; empty when tun_ip holds no ".".
std::optional<KillSwitchRule> AllowTunSubnet(std::string_view prefix, std::string_view tun_ip);
KillSwitchRule AllowProgram(std::string_view prefix, std::string_view suffix, std::string_view exe);
KillSwitchRule AllowDhcp(std::string_view prefix);

// Every allow rule of one enable, in the order they are added.
std::vector<KillSwitchRule> KillSwitchAllowRules(const KillSwitchProfile& profile,
                                                 std::string_view server_ip,
                                                 std::string_view tun_ip,
                                                 std::string_view engine_exe,
                                                 std::string_view tun2socks_exe);

std::string BlockAllPolicyCommand();
// Block inbound, allow outbound: the policy the kill switch leaves behind.
std::string RestorePolicyCommand();
std::string AddAllowRuleCommand(const KillSwitchRule& rule);

// The block policy and then every allow rule.
std::vector<std::string> KillSwitchEnableCommands(const KillSwitchProfile& profile,
                                                  std::string_view server_ip,
                                                  std::string_view tun_ip,
                                                  std::string_view engine_exe,
                                                  std::string_view tun2socks_exe);

// Every rule name the disable removes, in order. The block and plain TUN
// names belong to the engine's name space although no enable adds them, so
// a rule of such a name is never left behind.
std::vector<std::string> KillSwitchRuleNames(const KillSwitchProfile& profile);

// The restored policy and then one delete per name, the names padded with
// blanks to one width.
std::vector<std::string> KillSwitchDisableCommands(const KillSwitchProfile& profile);

// Why an enable changes nothing, as the log line says it (without prefix).
// Empty when the enable may go ahead: the server address is a dotted IPv4
// address, as routing demands of it too, and where the profile asks for it
// the TUN address passes IsSafeCommandArg.
std::optional<std::string> KillSwitchRefusal(const KillSwitchProfile& profile,
                                             std::string_view server_ip, std::string_view tun_ip);

// "kill switch enabled (...)" without prefix.
std::string KillSwitchEnabledLine(const KillSwitchProfile& profile, std::string_view server_ip,
                                  std::string_view tun_ip);

#endif  // KELVOR_TUNNELS_ROUTED_KILL_SWITCH_COMMANDS_H_
