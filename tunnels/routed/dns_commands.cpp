/*
 * Builds the netsh and ipconfig command lines for the TUN adapter's DNS. Every outside value is
 * checked with IsSafeCommandArg, and the adapter name is wrapped in double quotes.
 */
#include "dns_commands.h"

#include "command_args.h"

namespace {

constexpr char kFlushDns[] = "ipconfig /flushdns";

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

}  // namespace

std::vector<std::string> SetTunDnsCommands(std::string_view adapter_name, std::string_view dns) {
  // If either check fails, the list is empty, so no partial change such as IPv6 alone is run.
  if (!IsSafeCommandArg(dns) || !IsSafeCommandArg(adapter_name)) return {};
  return {
      "netsh interface ip set dns " + Quoted(adapter_name) + " static " + std::string(dns),
      "netsh interface ipv6 set dns " + Quoted(adapter_name) + " static :: >nul 2>&1",
      kFlushDns,
  };
}

std::vector<std::string> RestoreTunDnsCommands(std::string_view adapter_name) {
  std::vector<std::string> commands;
  if (IsSafeCommandArg(adapter_name)) {
    commands.push_back("netsh interface ipv4 set dns " + Quoted(adapter_name) + " dhcp >nul 2>&1");
    commands.push_back("netsh interface ipv6 set dns " + Quoted(adapter_name) + " dhcp >nul 2>&1");
  }
  // The flush is added even when the name is refused, so every restore clears cached answers.
  commands.push_back(kFlushDns);
  return commands;
}
