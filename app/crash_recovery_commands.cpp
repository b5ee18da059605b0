/*
 * Builds the netsh command lines run through cmd.exe; output and errors go to nul, so nothing is
 * shown.
 */
#include "crash_recovery_commands.h"

std::string FirewallPolicyResetCommand() {
  return "cmd.exe /C netsh advfirewall set allprofiles firewallpolicy "
         "blockinbound,allowoutbound >nul 2>&1";
}

std::string FirewallRuleDeleteCommand(std::string_view rule_name) {
  std::string command = "cmd.exe /C netsh advfirewall firewall delete rule name=\"";
  command += rule_name;
  command += "\" >nul 2>&1";
  return command;
}
