/*
 * Builds the fixed command lines for the daemon, netsh and the exit clients. Every path is put in
 * double quotes, and the only number is a port the caller has checked.
 */
#include "gateway_commands.h"

namespace {

// The quotes keep a path with spaces as a single argument.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string DaemonCommandLine(const std::string& daemonPath, const std::string& configPath) {
  return Quoted(daemonPath) + " --config " + Quoted(configPath);
}

std::string GenerateKeysCommandLine(const std::string& daemonPath) {
  return Quoted(daemonPath) + " --genkey";
}

std::string FirewallAddRuleCommand(int32_t listenPort) {
  // Port 40000 gives "... localport=40000".
  return "netsh advfirewall firewall add rule name=" + Quoted(kFirewallRuleName) +
         " dir=in action=allow protocol=UDP localport=" + std::to_string(listenPort);
}

std::string FirewallDeleteRuleCommand() {
  return "netsh advfirewall firewall delete rule name=" + Quoted(kFirewallRuleName);
}

std::optional<std::string> ExitExecutableFor(const std::string& binary) {
  if (binary == "xray") return std::string("xray.exe");
  if (binary == "hysteria2") return std::string("hysteria2.exe");
  if (binary == "naive") return std::string("naive.exe");
  return std::nullopt;
}

std::string ExitConfigExtension(const std::string& ext) {
  return ext == "yaml" ? "yaml" : "json";
}

std::string BuildExitCommandLine(const std::string& exePath, const std::string& configPath,
                                 const std::string& binary) {
  if (binary == "xray") return Quoted(exePath) + " run -c " + Quoted(configPath);
  if (binary == "hysteria2") return Quoted(exePath) + " client -c " + Quoted(configPath);
  // naive receives the config path as its only argument.
  return Quoted(exePath) + " " + Quoted(configPath);
}
