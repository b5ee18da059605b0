/*
 * Runs the start sequence shared by routed engines: launch preparation, binary check, the engine's
 * own preparation, the hidden launch and adoption, the wait and the bring-up, then ConnectUp. Each
 * helper returns false once the start is over. Every failure that leaves no engine goes through
 * FailWithoutEngine. RunRoutedStart fills in the wait and bring-up for SOCKS-port engines.
 */
#include "routed_start.h"

#include <filesystem>

#include "text_conversion.h"

void FailWithoutEngine(RoutedTunnel& t) {
  t.DeleteConfigFile();
  t.SendDisconnected();
}

bool FindEngineOrFail(RoutedTunnel& t, const RoutedWorkerLines& lines) {
  if (std::filesystem::exists(std::filesystem::path(Utf8ToWide(t.engine_exe)))) return true;
  lines.binary_missing();
  FailWithoutEngine(t);
  return false;
}

bool LaunchEngineOrFail(RoutedTunnel& t, uint64_t session, ChildLaunch launch,
                        const RoutedWorkerLines& lines, OutputLineWriter output,
                        RoutedTunnel::WorkerProgress& progress) {
  // Forced on, whatever prepare set, because the adopted engine's output goes to `output`.
  launch.capture_output = true;
  DWORD launch_error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &launch_error);
  if (!child) {
    lines.launch_failed(launch_error);
    FailWithoutEngine(t);
    return false;
  }
  // Only launched and listening may be empty, so only they are tested before the call.
  if (lines.launched) lines.launched(child->process.pid());
  return t.AdoptEngine(session, std::move(*child), std::move(output), progress);
}

bool AwaitEngineOrFail(RoutedTunnel& t, uint64_t session, const RoutedWorkerLines& lines) {
  using Outcome = RoutedTunnel::EngineWait::Outcome;
  const RoutedTunnel::EngineWait wait = t.AwaitEngine(session, lines.native_mid_wait_line);
  switch (wait.outcome) {
    case Outcome::kCancelled:
      // A cancelled wait writes no line and leaves the configuration file in place.
      return false;
    case Outcome::kExitedEarly:
      lines.exited_early(wait.exit_code);
      FailWithoutEngine(t);
      return false;
    case Outcome::kCrashed:
      lines.crashed(wait.exit_code);
      FailWithoutEngine(t);
      return false;
    // An unconfirmed port still counts as up: the line is written and the start goes on.
    case Outcome::kNotVerified:
      lines.not_verified();
      return true;
    case Outcome::kListening:
      if (lines.listening) lines.listening();
      return true;
  }
  return false;
}

void RunEngineStart(RoutedTunnel& t, uint64_t session, const std::optional<std::string>& server_address,
                    RoutedTunnel::WorkerProgress& progress, const RoutedWorkerLines& lines,
                    const RoutedEngineSteps& steps) {
  if (!t.PrepareLaunch(session, server_address)) return;
  if (!FindEngineOrFail(t, lines)) return;

  std::optional<ChildLaunch> launch = steps.prepare(progress);
  if (!launch) {
    FailWithoutEngine(t);
    return;
  }
  if (!LaunchEngineOrFail(t, session, std::move(*launch), lines, steps.output, progress)) return;
  if (!steps.await_engine()) return;
  if (!steps.bring_up(progress)) return;

  // Marked before ConnectUp, which starts the status thread, so the progress record already covers
  // the timer.
  progress.timer_started = true;
  t.ConnectUp();
  lines.connected();
}

void RunRoutedStart(RoutedTunnel& t, const StartRequest& request,
                    RoutedTunnel::WorkerProgress& progress, const RoutedWorkerLines& lines,
                    RoutedEngineSteps steps) {
  const uint64_t session = request.session;
  // `request` and `lines` are captured by reference; they outlive the lambdas because
  // RunEngineStart runs them before this function returns.
  steps.await_engine = [&t, session, &lines] { return AwaitEngineOrFail(t, session, lines); };
  steps.bring_up = [&t, &request, session, capture = steps.capture_traffic](RoutedTunnel::WorkerProgress& done) {
    t.AdoptExcludedRoutes(request);
    if (t.CancelledAt(session, "before TUN/proxy setup")) return false;
    // tun_or_proxy is marked before capture runs, so an exception thrown inside capture still has
    // TUN mode or the proxy undone.
    done.tun_or_proxy = true;
    capture();
    return t.SettleTrafficCapture(session, done);
  };
  RunEngineStart(t, session, request.serverAddress, progress, lines, steps);
}
