/*
 * Runs each command line from SetTunDnsCommands or RestoreTunDnsCommands hidden and in order; an
 * empty list, from refused input, runs nothing.
 */
#include "dns.h"

#include "command_runner.h"
#include "dns_commands.h"

void SetTunDns(const RoutedTunnel& tunnel, const std::string& dns) {
  for (const std::string& command : SetTunDnsCommands(tunnel.adapter_name, dns)) RunHiddenCommand(command);
}

void RestoreTunDns(const RoutedTunnel& tunnel) {
  for (const std::string& command : RestoreTunDnsCommands(tunnel.adapter_name)) RunHiddenCommand(command);
}
