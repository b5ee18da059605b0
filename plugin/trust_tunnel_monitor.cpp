// The engine's side of a run: its output relayed and searched for the
// connect markers, and the two detached workers that follow a start.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <string>

#include "connect_markers.h"
#include "route_dump.h"
#include "trust_tunnel_log.h"
#include "trust_tunnel_pauses.h"
#include "trust_tunnel_vpn_manager.h"

namespace vpn_plugin {
namespace {

constexpr int32_t kDisconnected = static_cast<int32_t>(VpnManagerState::kDisconnected);
constexpr int32_t kConnecting = static_cast<int32_t>(VpnManagerState::kConnecting);
constexpr int32_t kConnected = static_cast<int32_t>(VpnManagerState::kConnected);

// The engine's bytes as they came, behind the prefix, without a line end.
void RelayEngineOutput(const std::string& chunk) {
  const std::string whole = std::string(kConsolePrefix) + "[stdout] " + chunk;
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void TrustTunnelVpnManager::MonitorOutput(uint64_t run) {
  ConnectMarkerScanner scanner;
  bool connected = false;
  // Once the engine has ended, the pipe is read once more: what it wrote
  // just before its end is still relayed.
  bool engine_ended = false;
  while (!should_stop && stdout_read) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(stdout_read.get(), nullptr, 0, nullptr, &waiting, nullptr)) break;
    if (waiting == 0) {
      if (engine_ended || !process || !process->Running()) {
        if (engine_ended) break;
        engine_ended = true;
        continue;
      }
      Sleep(kMonitorPollMs);
      continue;
    }
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(stdout_read.get(), buffer, waiting < 4095 ? waiting : 4095, &read, nullptr) ||
        read == 0) {
      continue;
    }
    buffer[read] = '\0';
    const std::string chunk(buffer, std::strlen(buffer));
    if (!connected && scanner.Feed(chunk)) {
      run_state->Set(kConnected);
      try {
        std::thread(PostConnectRouteDumpWorker, run_state, run).detach();
      } catch (const std::system_error&) {
        // Only a log of the route table is lost.
      }
      connected = true;
    }
    RelayEngineOutput(chunk);
  }
  if (should_stop) {
    Log("monitor stopped (should_stop=true)");
    return;
  }
  Log("process exited unexpectedly (should_stop=false)");
  // No engine reads the configuration any more.
  DeleteConfigFiles();
  run_state->Set(kDisconnected);
}

void TrustTunnelVpnManager::ConnectFallbackWorker(std::shared_ptr<RunState> run_state,
                                                  std::shared_ptr<const ChildProcess> engine,
                                                  uint64_t run) {
  // A run that ends first leaves nothing to do.
  if (run_state->WaitRunEnd(run, std::chrono::milliseconds(kConnectFallbackMs))) return;
  if (engine->Running()) {
    const bool marked = run_state->ChangeIfCurrent(run, kConnecting, kConnected, [] {
      Log("8s fallback, process running, marking connected");
    });
    if (marked) DumpRouteTable("post-connect-fallback");
    return;
  }
  if (run_state->IsCurrent(run)) Log("8s fallback, process DEAD");
}

void TrustTunnelVpnManager::PostConnectRouteDumpWorker(std::shared_ptr<RunState> run_state,
                                                       uint64_t run) {
  // A run stopped by then would show a table without its tunnel.
  if (run_state->WaitRunEnd(run, std::chrono::milliseconds(kPostConnectRouteDumpMs))) return;
  DumpRouteTable("post-connect");
}

}  // namespace vpn_plugin
