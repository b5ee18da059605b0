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
  launch.capture_output = true;
  DWORD launch_error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &launch_error);
  if (!child) {
    lines.launch_failed(launch_error);
    FailWithoutEngine(t);
    return false;
  }
  if (lines.launched) lines.launched(child->process.pid());
  return t.AdoptEngine(session, std::move(*child), std::move(output), progress);
}

bool AwaitEngineOrFail(RoutedTunnel& t, uint64_t session, const RoutedWorkerLines& lines) {
  using Outcome = RoutedTunnel::EngineWait::Outcome;
  const RoutedTunnel::EngineWait wait = t.AwaitEngine(session, lines.native_mid_wait_line);
  switch (wait.outcome) {
    case Outcome::kCancelled:
      return false;
    case Outcome::kExitedEarly:
      lines.exited_early(wait.exit_code);
      FailWithoutEngine(t);
      return false;
    case Outcome::kCrashed:
      lines.crashed(wait.exit_code);
      FailWithoutEngine(t);
      return false;
    case Outcome::kNotVerified:
      lines.not_verified();
      return true;
    case Outcome::kListening:
      if (lines.listening) lines.listening();
      return true;
  }
  return false;
}

void RunRoutedStart(RoutedTunnel& t, const StartRequest& request,
                    RoutedTunnel::WorkerProgress& progress, const RoutedWorkerLines& lines,
                    const RoutedEngineSteps& steps) {
  const uint64_t session = request.session;
  if (!t.PrepareLaunch(request)) return;
  if (!FindEngineOrFail(t, lines)) return;

  std::optional<ChildLaunch> launch = steps.prepare(progress);
  if (!launch) {
    FailWithoutEngine(t);
    return;
  }
  if (!LaunchEngineOrFail(t, session, std::move(*launch), lines, steps.output, progress)) return;
  if (!AwaitEngineOrFail(t, session, lines)) return;

  t.AdoptExcludedRoutes(request);
  if (t.CancelledAt(session, "before TUN/proxy setup")) return;

  progress.tun_or_proxy = true;
  steps.capture_traffic();
  if (!t.FinishStart(session, progress)) return;
  lines.connected();
}
