// The WireGuard manager's two outside tools beside KELVOR.exe: amneziawg.exe
// installs and removes the tunnel service, awg.exe makes keys and reports
// the interfaces and their byte counters. Every run is bounded, so a hung
// tool never holds the calling thread (the platform thread for "init",
// "stop" and "generateKeys").
#ifndef KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TOOLS_H_
#define KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TOOLS_H_

#include <cstdint>
#include <optional>
#include <string>

struct WireGuardPaths {
  std::string exe_dir;
  std::string amneziawg_exe;
  std::string awg_exe;
  std::string data_dir;
  std::string conf_path;
  std::string tunnel_name;
  std::string service_name;

  // Beside the running executable, and the data root + "\wireguard".
  static WireGuardPaths ForThisProcess();
};

// One finished tool run: its exit code, or -1 when it did not start, or 259
// (a process still running) when it overran its bound and was ended.
struct WireGuardToolRun {
  int32_t code = -1;
  std::string output;
};

class WireGuardTools {
 public:
  static constexpr uint32_t kKeyTimeoutMs = 5000;
  static constexpr uint32_t kInstallTimeoutMs = 30000;
  static constexpr uint32_t kUninstallTimeoutMs = 15000;
  static constexpr uint32_t kQueryTimeoutMs = 5000;

  explicit WireGuardTools(const WireGuardPaths& paths) : paths_(paths) {}

  bool GenerateKeyPair(std::string& private_key, std::string& public_key) const;
  bool InstallTunnelService(const std::string& conf_path) const;
  // Removes the service and the tunnel file. Answers true whatever the tool
  // said (there may be no service to remove); a failure is logged.
  bool UninstallTunnelService() const;
  // Polls the service manager every 250 ms until the service is gone or
  // `limit_ms` has passed.
  void WaitForServiceRemoval(uint32_t limit_ms) const;
  bool IsInterfaceUp() const;
  bool QueryTransfer(int64_t& sent, int64_t& received) const;

 private:
  // Runs the tool named by its full path with `command_line`; `what` names
  // the run in the line logged when it overruns.
  WireGuardToolRun Run(const std::string& program, const std::string& command_line,
                       uint32_t timeout_ms, const char* what,
                       const std::optional<std::string>& input = std::nullopt) const;

  const WireGuardPaths& paths_;
};

// The manager's native-log tag.
void WireGuardLog(const std::string& message);

#endif  // KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TOOLS_H_
