// The start worker's skeleton that every routed engine runs: the launch
// preparation, the binary check, the engine's own preparation, the hidden
// launch, the wait for the engine, bringing the tunnel up and the tail.
// Each engine brings its own log lines and its own steps; the order, the
// checkpoints and the failure paths of the shared part are the same for all.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTED_START_H_
#define KELVOR_TUNNELS_ROUTED_ROUTED_START_H_

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "child_process.h"
#include "process_output_reader.h"
#include "routed_tunnel.h"
#include "start_request.h"

// What the engine says at each step of the skeleton. Entries that may be
// empty say so; an empty one writes nothing.
struct RoutedWorkerLines {
  std::function<void()> binary_missing;
  std::function<void(DWORD error)> launch_failed;
  std::function<void(DWORD pid)> launched;  // may be empty
  // The port wait's (AwaitEngineOrFail); an engine that waits for its
  // engine otherwise (OpenVPN) leaves them empty.
  std::function<void(DWORD code)> exited_early;
  std::function<void(DWORD code)> crashed;
  std::function<void()> not_verified;
  std::function<void()> listening;  // may be empty
  // The "mid port-wait" cancellation goes to the native log.
  bool native_mid_wait_line = false;
  std::function<void()> connected;
};

// What only the engine does.
struct RoutedEngineSteps {
  // After the binary check: what the launch needs (folders, the
  // configuration, the Wintun clean-up). The launch, or nothing when the
  // start must fail, the reason written.
  std::function<std::optional<ChildLaunch>(RoutedTunnel::WorkerProgress& progress)> prepare;
  // Where the engine's output lines go.
  OutputLineWriter output;
  // From the adopted engine until it serves. False when the start is over:
  // cancelled, or the failure written and nothing of the engine left.
  // RunRoutedStart sets the port wait.
  std::function<bool()> await_engine;
  // From the serving engine up to ConnectUp: the traffic brought in, the
  // kill switch. False when the start is over. RunRoutedStart sets the
  // excluded routes, capture_traffic and SettleTrafficCapture.
  std::function<bool(RoutedTunnel::WorkerProgress& progress)> bring_up;
  // For RunRoutedStart: TUN mode or the system proxy.
  std::function<void()> capture_traffic;
};

// The "DISCONNECTED" of a start that leaves no engine running, after the
// configuration file went: nothing may read the credentials any more.
void FailWithoutEngine(RoutedTunnel& t);

// The engine's file exists; otherwise its line, FailWithoutEngine and false.
bool FindEngineOrFail(RoutedTunnel& t, const RoutedWorkerLines& lines);

// Starts `launch` hidden with its output piped and adopts the engine
// (checkpoint "after CreateProcess"). False when the start is over: the
// launch failed (its line, FailWithoutEngine) or the worker was cancelled.
bool LaunchEngineOrFail(RoutedTunnel& t, uint64_t session, ChildLaunch launch,
                        const RoutedWorkerLines& lines, OutputLineWriter output,
                        RoutedTunnel::WorkerProgress& progress);

// The launch pause and the port wait with the engine's lines. False when
// the start is over (cancelled, or the engine gone: FailWithoutEngine).
bool AwaitEngineOrFail(RoutedTunnel& t, uint64_t session, const RoutedWorkerLines& lines);

// The whole worker of a routed engine, from the launch preparation (with
// `server_address` for server_ip, see PrepareLaunch) to "CONNECTED", with
// every step of `steps` but capture_traffic.
void RunEngineStart(RoutedTunnel& t, uint64_t session, const std::optional<std::string>& server_address,
                    RoutedTunnel::WorkerProgress& progress, const RoutedWorkerLines& lines,
                    const RoutedEngineSteps& steps);

// The worker of an engine reached through its local SOCKS port (Hysteria2,
// NaiveProxy): RunEngineStart with the port wait, then the excluded routes,
// the checkpoint "before TUN/proxy setup", capture_traffic and
// SettleTrafficCapture.
void RunRoutedStart(RoutedTunnel& t, const StartRequest& request,
                    RoutedTunnel::WorkerProgress& progress, const RoutedWorkerLines& lines,
                    RoutedEngineSteps steps);

#endif  // KELVOR_TUNNELS_ROUTED_ROUTED_START_H_
