// The exact command lines the gateway runs: the daemon, its key command,
// the inbound firewall rule and the country-exit clients. No windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_COMMANDS_H_
#define KELVOR_GATEWAY_GATEWAY_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>

inline constexpr char kDaemonExe[] = "kelgw-gateway.exe";
inline constexpr char kFirewallRuleName[] = "KELVOR Home Gateway";

// "DAEMON" --config "CONFIG"
std::string DaemonCommandLine(const std::string& daemonPath, const std::string& configPath);
// "DAEMON" --genkey
std::string GenerateKeysCommandLine(const std::string& daemonPath);

// The port is a number the caller checked, so nothing outside reaches the
// line as text.
std::string FirewallAddRuleCommand(int32_t listenPort);
std::string FirewallDeleteRuleCommand();

// The executable of an exit protocol ("xray", "hysteria2", "naive"); empty
// for any other value.
std::optional<std::string> ExitExecutableFor(const std::string& binary);
// "json" or "yaml" as given; anything else is "json".
std::string ExitConfigExtension(const std::string& ext);
// "EXE" run -c "CONFIG" for xray, "EXE" client -c "CONFIG" for hysteria2,
// "EXE" "CONFIG" for anything else.
std::string BuildExitCommandLine(const std::string& exePath, const std::string& configPath,
                                 const std::string& binary);

#endif  // KELVOR_GATEWAY_GATEWAY_COMMANDS_H_
