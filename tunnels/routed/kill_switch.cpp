#include "kill_switch.h"

#include <optional>
#include <string>

#include "command_runner.h"
#include "connection_pauses.h"
#include "crash_markers.h"

namespace {

bool LogsToNativeLog(const RoutedTunnel& tunnel) { return tunnel.engine.kind == RoutedEngineKind::kOpenVpn; }

void LogLine(const RoutedTunnel& tunnel, const std::string& line) {
  if (LogsToNativeLog(tunnel)) {
    tunnel.WriteNativeLog(line);
  } else {
    tunnel.Log(line);
  }
}

void LogRefusal(const RoutedTunnel& tunnel, const std::string& line) {
  if (LogsToNativeLog(tunnel)) {
    tunnel.WriteNativeLog(line);
  } else {
    tunnel.LogError(line);
  }
}

}  // namespace

const KillSwitchProfile& KillSwitchProfileOf(const RoutedTunnel& tunnel) {
  switch (tunnel.engine.kind) {
    case RoutedEngineKind::kNaiveProxy:
      return kNaiveProxyKillSwitch;
    case RoutedEngineKind::kOpenVpn:
      return kOpenVpnKillSwitch;
    case RoutedEngineKind::kHysteria2:
      break;
  }
  return kHysteria2KillSwitch;
}

namespace {

void ApplyKillSwitch(RoutedTunnel& tunnel) {
  const KillSwitchProfile& profile = KillSwitchProfileOf(tunnel);
  if (std::optional<std::string> refusal = KillSwitchRefusal(profile, tunnel.server_ip, tunnel.tun_ip)) {
    LogRefusal(tunnel, *refusal);
    return;
  }
  // Before the first rule: a crash from here on leaves a marker to repair.
  MarkKillSwitchActive();
  for (const std::string& command : KillSwitchEnableCommands(profile, tunnel.server_ip, tunnel.tun_ip,
                                                             tunnel.engine_exe, tunnel.tun2socks_exe)) {
    RunHiddenCommand(command);
  }
  tunnel.kill_switch_active = true;
  LogLine(tunnel, KillSwitchEnabledLine(profile, tunnel.server_ip, tunnel.tun_ip));
}

}  // namespace

bool EnableKillSwitch(RoutedTunnel& tunnel, uint64_t session) {
  // Rules already in place keep the addresses of the connection that made
  // them; the new engine still passes through its program rule.
  if (tunnel.kill_switch_active) return true;
  // The start-up cleanup resets the firewall as its last step; waiting for
  // it keeps that reset from landing on a fresh kill switch.
  if (!tunnel.WaitStartupCleanupUnlessCancelled(session, kStartupCleanupWaitMs)) return false;
  ApplyKillSwitch(tunnel);
  return true;
}

void DisableKillSwitch(RoutedTunnel& tunnel) {
  const KillSwitchProfile& profile = KillSwitchProfileOf(tunnel);
  for (const std::string& command : KillSwitchDisableCommands(profile)) RunHiddenCommand(command);
  ClearKillSwitchMarker();
  tunnel.kill_switch_active = false;
  LogLine(tunnel, profile.disabled_line);
}
