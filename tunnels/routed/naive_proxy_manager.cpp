#include "naive_proxy_manager.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "naive_proxy_link.h"
#include "orphans.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "resolve_server.h"
#include "routed_methods.h"
#include "system_proxy.h"
#include "text_conversion.h"
#include "tun2socks.h"

const RoutedEngine kNaiveProxyEngine{
    .kind = RoutedEngineKind::kNaiveProxy,
    .channel_word = "naiveproxy",
    .class_name = "NaiveProxyManager",
    .engine_file = "naive.exe",
    .config_file = "config.yaml",
    .console_prefix = "KELVOR NaiveProxy: ",
    .socks_port = 10812,
    .http_port = 10813,
    .stats_port = 9091,
    .adapter_name = "KELVOR_NAIVE",
    .tun_ip = "10.255.2.2",
    .tun_gateway = "10.255.2.1",
    .tun_mask = "255.255.255.0",
    .kill_switch_prefix = "KELVOR_NAIVE_KS_",
    .native_tag = "NaiveProxy/native",
    .proc_tag = "NaiveProxy/proc",
    .output_tag = "NaiveProxy/tun2socks",
    .init_answers_true = true,
    .short_path_data_root = false,
    .tun2socks_loglevel = "info",
    .adapter_wait_ms = 15000,
    .adapter_alias_exact = false,
    .routes_own_traffic = true,
    .orphan_names = {"naive.exe", "tun2socks.exe"},
};

namespace {

constexpr char kConfigFileName[] = "naive_config.json";
constexpr char kDash[] = "\xE2\x80\x94";

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

NaiveProxyManager::NaiveProxyManager(flutter::FlutterEngine* engine)
    : NaiveProxyManager(engine->messenger()) {}

NaiveProxyManager::NaiveProxyManager(flutter::BinaryMessenger* messenger)
    : tunnel_(kNaiveProxyEngine, messenger, this) {}

void NaiveProxyManager::HandleMethodCall(const MethodCall& call,
                                         std::unique_ptr<MethodResult> result) {
  HandleRoutedMethodCall(*this, tunnel_, call, std::move(result));
}

void NaiveProxyManager::Init() {
  tunnel_.WriteNativeLog("init");
  const bool found = tunnel_.PrepareDataDirAndFindEngine();
  tunnel_.WriteNativeLog((found ? "binary found at " : "binary NOT FOUND at ") +
                         tunnel_.engine_exe);
  tunnel_.WriteNativeLog(std::string("TUN available=") + (tunnel_.tun_available ? "yes" : "no") +
                         " admin=" + (IsRunningAsAdmin() ? "yes" : "no"));
}

void NaiveProxyManager::Start(const flutter::EncodableMap& args) {
  tunnel_.StartRouted(args, &NaiveProxyManager::ResolveServerIp,
                      [this](StartRequest& request) { StartAsync(request); });
}

void NaiveProxyManager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

Hysteria2Uri NaiveProxyManager::ParseProxyUri(const std::string& link) { return ::ParseProxyUri(link); }

std::string NaiveProxyManager::JsonEscape(const std::string& text) { return ::JsonEscape(text); }

std::string NaiveProxyManager::ResolveServerIp(const std::string& link) {
  return ResolveHostIpv4(ParseProxyUri(link).host);
}

void NaiveProxyManager::StartAsync(StartRequest& request) {
  tunnel_.RunWorker(
      [&](RoutedTunnel::WorkerProgress& progress) { RunStart(request, progress); },
      [this](const std::string& what) { tunnel_.WriteNativeLog("exception in async start: " + what); });
}

void NaiveProxyManager::RunStart(const StartRequest& request,
                                 RoutedTunnel::WorkerProgress& progress) {
  using Outcome = RoutedTunnel::EngineWait::Outcome;
  RoutedTunnel& t = tunnel_;
  const uint64_t session = request.session;
  // No failure leaves an engine of this start running, so nothing may keep
  // reading the link's credentials from disk either.
  const auto fail_without_engine = [&] {
    t.DeleteConfigFile();
    t.SendDisconnected();
  };

  t.WriteNativeLog("[ASYNC session=" + std::to_string(session) + "] starting for " + request.name +
                   " url_len=" + std::to_string(request.url.size()) +
                   " excluded=" + std::to_string(request.excludedRoutes.size()));
  if (!t.PrepareLaunch(request)) return;

  if (!std::filesystem::exists(std::filesystem::path(Utf8ToWide(t.engine_exe)))) {
    t.WriteNativeLog("binary not found at " + t.engine_exe + " " + kDash + " aborting");
    fail_without_engine();
    return;
  }
  std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(t.data_dir)));
  CleanupOrphanWintunDevices(t);

  const ProxyUrlCheck check = ValidateProxyUrl(request.url);
  if (!check.accepted()) {
    t.WriteNativeLog(ProxyUrlRejection(check));
    fail_without_engine();
    return;
  }

  t.naive_config_path = t.data_dir + "\\" + kConfigFileName;
  progress.config_written = true;
  {
    // Binary: the file's line ends are LF, whatever the platform's are.
    std::ofstream config(std::filesystem::path(Utf8ToWide(t.naive_config_path)),
                         std::ios::binary | std::ios::trunc);
    if (!config) {
      t.WriteNativeLog("failed to write naive config at " + t.naive_config_path);
      fail_without_engine();
      return;
    }
    config << BuildNaiveConfigJson(check.guarded, t.socks_port, t.http_port);
  }

  const std::string command_line = NaiveCommandLine(t.engine_exe, t.naive_config_path);
  t.WriteNativeLog("launching naive.exe socks=127.0.0.1:" + std::to_string(t.socks_port) +
                   " scheme=" + ProxyUrlScheme(check.guarded) +
                   " (URL via config.json, not cmdline)");
  ChildLaunch launch = ChildLaunch::FromUtf8(t.engine_exe, command_line, t.exe_dir);
  launch.capture_output = true;
  DWORD launch_error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &launch_error);
  if (!child) {
    t.WriteNativeLog("CreateProcess(naive.exe) FAILED gle=" + std::to_string(launch_error));
    fail_without_engine();
    return;
  }
  t.WriteNativeLog("naive.exe started pid=" + std::to_string(child->process.pid()));
  if (!t.AdoptEngine(session, std::move(*child), NativeLogOutputLines(t.engine.proc_tag), progress)) {
    return;
  }

  const RoutedTunnel::EngineWait wait = t.AwaitEngine(session, /*native_mid_wait_line=*/true);
  switch (wait.outcome) {
    case Outcome::kCancelled:
      return;
    case Outcome::kExitedEarly:
      t.WriteNativeLog("naive.exe exited early code=" + std::to_string(wait.exit_code) +
                       " (likely bad URL / unsupported scheme)");
      fail_without_engine();
      return;
    case Outcome::kCrashed:
      t.WriteNativeLog("naive.exe crashed during port-wait, exit=" + std::to_string(wait.exit_code));
      fail_without_engine();
      return;
    case Outcome::kNotVerified:
      t.WriteNativeLog(std::string("ports not verified after 4.5s ") + kDash +
                       " continuing anyway, naive.exe still running");
      break;
    case Outcome::kListening:
      t.WriteNativeLog("SOCKS port " + std::to_string(t.socks_port) + " listening " + kDash +
                       " naive.exe is up");
      break;
  }

  t.AdoptExcludedRoutes(request);
  if (t.CancelledAt(session, "before TUN/proxy setup")) return;

  progress.tun_or_proxy = true;
  CaptureTraffic();
  if (!t.FinishStart(session, progress)) return;
  t.WriteNativeLog(std::string("CONNECTED ") + kDash + " tunnel up");
}

void NaiveProxyManager::CaptureTraffic() {
  RoutedTunnel& t = tunnel_;
  const bool admin = IsRunningAsAdmin();
  if (t.tun_available && admin) {
    t.WriteNativeLog("starting TUN mode (admin OK, wintun+tun2socks present)");
    StartTUN(t);
    t.WriteNativeLog(std::string("StartTUN returned, tun_running=") + Flag(t.tun_running));
    if (t.tun_running) return;
    t.WriteNativeLog(std::string("TUN setup did not stabilise ") + kDash +
                     " falling back to system proxy (apps that ignore WinINET will not be tunnelled)");
  } else {
    t.WriteNativeLog(std::string("TUN unavailable (admin=") + Flag(admin) +
                     ", tun_available=" + Flag(t.tun_available) + ") " + kDash +
                     " using system proxy as fallback");
  }
  t.WriteNativeLog(std::string("system proxy mode ") + kDash +
                   " HTTP/HTTPS WinINET apps route via 127.0.0.1:" + std::to_string(t.http_port));
  EnableSystemProxy(t);
}
