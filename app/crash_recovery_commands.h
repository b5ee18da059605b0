// What the start-up repair of a crashed run says and runs: pure text, so the
// exact lines can be checked apart from the machine they change.
#ifndef KELVOR_APP_CRASH_RECOVERY_COMMANDS_H_
#define KELVOR_APP_CRASH_RECOVERY_COMMANDS_H_

#include <array>
#include <string>
#include <string_view>

// Standard-error lines, without the newline. The proxy line carries a
// U+2026 ellipsis, as UTF-8.
inline constexpr char kStaleProxyMessage[] =
    "KELVOR: detected stale system-proxy from previous crashed session, resetting "
    "HKCU\\\xE2\x80\xA6\\Internet Settings\\ProxyEnable=0";
inline constexpr char kStaleKillSwitchMessage[] =
    "KELVOR: detected stale kill-switch from previous crashed session, restoring default "
    "outbound policy";

// How long recovery waits for each command before it moves on; a command
// still running then is left to finish on its own.
inline constexpr unsigned kPolicyCommandWaitMs = 5000;
inline constexpr unsigned kRuleCommandWaitMs = 3000;

// The kill-switch rules of the OpenVPN, NaiveProxy and Hysteria2 managers,
// in the order recovery deletes them.
inline constexpr std::array<std::string_view, 33> kKillSwitchRecoveryRules = {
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
    "KELVOR_HY2_KS_ALLOW_DHCP",
};

// Puts the firewall's default policy back to block inbound, allow outbound.
std::string FirewallPolicyResetCommand();
// Deletes one firewall rule by name; a missing rule is no error.
std::string FirewallRuleDeleteCommand(std::string_view rule_name);

#endif  // KELVOR_APP_CRASH_RECOVERY_COMMANDS_H_
