/*
 * Brings TUN mode up and down for a routed tunnel. StartTUN first checks prerequisites and ends
 * any old tun2socks. It then launches a hidden tun2socks, pauses briefly to catch an early exit,
 * runs WaitForTunInterface's netsh probes, and finally sets up routing and DNS. Any failure before
 * routing ends tun2socks and, for every engine kind but NaiveProxy, enables the system proxy.
 * tun_running is set just before routing, and StopTUN checks it before removing routes, DNS and
 * tun2socks in that order.
 */
#include "tun2socks.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "command_runner.h"
#include "connection_pauses.h"
#include "dns.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "routes.h"
#include "system_proxy.h"
#include "tun2socks_commands.h"
#include "wintun_cleanup_command.h"

namespace {

constexpr DWORD kStopWaitMs = 3000;

bool IsNaive(const RoutedTunnel& tunnel) { return tunnel.engine.kind == RoutedEngineKind::kNaiveProxy; }

// Hysteria2 has no other way into the tunnel once TUN mode is out.
void GiveUpTun(RoutedTunnel& tunnel) {
  if (!IsNaive(tunnel)) EnableSystemProxy(tunnel);
}

}  // namespace

void CleanupOrphanWintunDevices(const RoutedTunnel& tunnel) {
  const int32_t code = RunHiddenCommand(OrphanWintunCleanupCommand());
  tunnel.Log("orphan wintun cleanup exit=" + std::to_string(code));
}

void StartTUN(RoutedTunnel& tunnel, const CancelledTest& cancelled) {
  // An empty CancelledTest counts as never cancelled.
  const auto stop = [&cancelled] { return cancelled && cancelled(); };
  const bool naive = IsNaive(tunnel);
  const bool admin = IsRunningAsAdmin();
  // Without TUN availability or elevation, nothing is launched.
  if (!tunnel.tun_available || !admin) {
    if (naive) {
      tunnel.WriteNativeLog(std::string("StartTUN: missing prerequisites tun_available=") +
                            (tunnel.tun_available ? "1" : "0") + " admin=" + (admin ? "1" : "0") +
                            " \xE2\x80\x94 aborting TUN");
    }
    GiveUpTun(tunnel);
    return;
  }
  // A tun2socks still held would keep the adapter's name taken.
  TerminateAndClose(tunnel.tun2socks_process, kStopWaitMs);

  const std::string command_line = Tun2socksCommandLine(
      tunnel.tun2socks_exe, tunnel.adapter_name, tunnel.socks_port, tunnel.engine.tun2socks_loglevel);
  if (naive) tunnel.WriteNativeLog("StartTUN cmd: " + command_line);

  ChildLaunch launch = ChildLaunch::FromUtf8(tunnel.tun2socks_exe, command_line, tunnel.exe_dir);
  // Only NaiveProxy's output is captured, so that the reader below can forward it line by line to
  // the native log.
  launch.capture_output = naive;
  DWORD error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
  if (!child) {
    if (naive) {
      tunnel.WriteNativeLog("tun2socks CreateProcess FAILED gle=" + std::to_string(error));
    } else {
      tunnel.LogError("tun2socks failed, error " + std::to_string(error));
    }
    GiveUpTun(tunnel);
    return;
  }
  // The pid is taken before the process object is moved into the tunnel.
  const DWORD pid = child->process.pid();
  // Recorded before its reader starts: should the reader fail to start,
  // Stop still ends this tun2socks.
  tunnel.tun2socks_process = std::move(child->process);
  if (naive) {
    tunnel.WriteNativeLog("tun2socks started pid=" + std::to_string(pid));
    if (child->output) {
      StartOutputReader(std::move(child->output), NativeLogOutputLines(tunnel.engine.output_tag));
    }
  }

  // This pause gives a tun2socks that exits at once the time to do so, so the failure is reported
  // with its exit code rather than as an adapter timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(kTun2socksEarlyExitPauseMs));
  if (!tunnel.tun2socks_process.Running()) {
    // The exit code is read before TerminateAndClose releases the handle.
    const std::optional<DWORD> code = tunnel.tun2socks_process.ExitCode();
    TerminateAndClose(tunnel.tun2socks_process, 0);
    if (naive) {
      tunnel.WriteNativeLog("tun2socks exited early code=" + (code ? std::to_string(*code) : "unknown") +
                            " \xE2\x80\x94 see preceding [NaiveProxy/tun2socks] lines");
    }
    GiveUpTun(tunnel);
    return;
  }

  const bool adapter_up = WaitForTunInterface(tunnel, tunnel.engine.adapter_wait_ms, cancelled);
  // If the wait was cancelled, tun2socks is ended but no fallback is made, because the caller is
  // stopping.
  if (!adapter_up && stop()) {
    TerminateAndClose(tunnel.tun2socks_process, 0);
    return;
  }
  if (!adapter_up) {
    if (naive) {
      tunnel.WriteNativeLog("WaitForTunInterface timeout \xE2\x80\x94 adapter '" + tunnel.adapter_name +
                            "' never appeared. caller will fall back to system proxy.");
    }
    TerminateAndClose(tunnel.tun2socks_process, 0);
    GiveUpTun(tunnel);
    return;
  }

  if (naive) tunnel.WriteNativeLog("TUN adapter '" + tunnel.adapter_name + "' is up \xE2\x80\x94 wiring routes");
  // The flag is set before routing so that, after a routing failure or a cancellation, StopTUN
  // still runs and undoes what was set up.
  tunnel.tun_running = true;
  // On a routing failure or a cancellation, the function returns with tun_running still true and
  // tun2socks still alive, and DNS is left unchanged.
  if (!SetupRouting(tunnel, cancelled) || stop()) return;
  SetTunDns(tunnel, tunnel.tun_dns);
  if (naive) {
    tunnel.WriteNativeLog(std::string("StartTUN finished \xE2\x80\x94 tun_running=") +
                          (tunnel.tun_running ? "1" : "0"));
  }
}

bool WaitForTunInterface(const RoutedTunnel& tunnel, int32_t timeout_ms,
                         const CancelledTest& cancelled) {
  if (timeout_ms <= 0) return false;
  const std::string probe = AdapterProbeCommand(tunnel.adapter_name);
  // Only the pauses count toward the timeout, not the probe time. With a timeout of 1000 and 200
  // ms pauses, up to five probes run, and cancellation is checked before each one.
  for (int32_t elapsed = 0;;) {
    if (cancelled && cancelled()) return false;
    if (RunHiddenCommand(probe) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAdapterProbePauseMs));
    elapsed += kAdapterProbePauseMs;
    if (elapsed >= timeout_ms) return false;
  }
}

void StopTUN(RoutedTunnel& tunnel) {
  // Nothing is done unless StartTUN reached routing, since StartTUN's earlier failures already end
  // tun2socks themselves.
  if (!tunnel.tun_running) return;
  // Routes and DNS are undone while tun2socks still runs; tun2socks is ended last, with up to 3000
  // ms to exit.
  TeardownRouting(tunnel);
  RestoreTunDns(tunnel);
  TerminateAndClose(tunnel.tun2socks_process, kStopWaitMs);
  tunnel.tun_running = false;
}
