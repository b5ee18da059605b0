/*
 * Binds the NaiveProxy engine description to the shared routed-tunnel machinery. kNaiveProxyEngine
 * sets the ports, adapter, addresses, kill-switch prefix and orphan process names, and
 * RoutedTunnel is built from it. Channel calls are forwarded to HandleRoutedMethodCall. A start
 * goes through RoutedTunnel::StartRouted, which is given ResolveServerIp and a callback into
 * StartAsync. The worker then runs RunStart: its prepare step validates the link, writes
 * naive_config.json and builds the launch. Its capture step, CaptureTraffic, picks TUN mode or
 * falls back to the system proxy.
 */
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
#include "routed_start.h"
#include "system_proxy.h"
#include "text_conversion.h"
#include "tun2socks.h"

// The listener ports here, 10812 for SOCKS and 10813 for HTTP, and the KELVOR_NAIVE_KS_ prefix
// differ from OpenVPN's 10814, 10815 and KELVOR_OVPN_KS_.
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

constexpr char kDash[] = "\xE2\x80\x94";

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

NaiveProxyManager::NaiveProxyManager(flutter::FlutterEngine* engine)
    : NaiveProxyManager(engine->messenger()) {}

// tunnel_ is given this manager along with the engine description and the messenger.
NaiveProxyManager::NaiveProxyManager(flutter::BinaryMessenger* messenger)
    : tunnel_(kNaiveProxyEngine, messenger, this) {}

void NaiveProxyManager::HandleMethodCall(const MethodCall& call,
                                         std::unique_ptr<MethodResult> result) {
  HandleRoutedMethodCall(*this, tunnel_, call, std::move(result));
}

void NaiveProxyManager::Init() {
  tunnel_.WriteNativeLog("init");
  // The result is only logged. Init goes on even when the engine is missing.
  const bool found = tunnel_.PrepareDataDirAndFindEngine();
  tunnel_.WriteNativeLog((found ? "binary found at " : "binary NOT FOUND at ") +
                         tunnel_.engine_exe);
  tunnel_.WriteNativeLog(std::string("TUN available=") + (tunnel_.tun_available ? "yes" : "no") +
                         " admin=" + (IsRunningAsAdmin() ? "yes" : "no"));
}

void NaiveProxyManager::Start(const flutter::EncodableMap& args) {
  // ResolveServerIp is static, so it is passed as a plain function pointer. Only the start
  // callback needs this object.
  tunnel_.StartRouted(args, &NaiveProxyManager::ResolveServerIp,
                      [this](StartRequest& request) { StartAsync(request); });
}

void NaiveProxyManager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

Hysteria2Uri NaiveProxyManager::ParseProxyUri(const std::string& link) { return ::ParseProxyUri(link); }

std::string NaiveProxyManager::JsonEscape(const std::string& text) { return ::JsonEscape(text); }

std::string NaiveProxyManager::ResolveServerIp(const std::string& link) {
  // The host is read with the same "naive+" and scheme stripping that the guard uses.
  return ResolveHostIpv4(ParseProxyUri(link).host);
}

void NaiveProxyManager::StartAsync(StartRequest& request) {
  // The second callback receives the text of an exception thrown by RunStart, so a failure of the
  // file system or of thread creation ends up in the native log instead of escaping the worker.
  tunnel_.RunWorker(
      [&](RoutedTunnel::WorkerProgress& progress) { RunStart(request, progress); },
      [this](const std::string& what) { tunnel_.WriteNativeLog("exception in async start: " + what); });
}

void NaiveProxyManager::RunStart(const StartRequest& request,
                                 RoutedTunnel::WorkerProgress& progress) {
  RoutedTunnel& t = tunnel_;
  // The event lambdas below copy `log` with [=]. The copy still refers to tunnel_ through t, so it
  // stays valid after RunStart returns, for as long as tunnel_ lives.
  const auto log = [&t](const std::string& line) { t.WriteNativeLog(line); };

  RoutedWorkerLines lines;
  lines.binary_missing = [&t, log] {
    log("binary not found at " + t.engine_exe + " " + kDash + " aborting");
  };
  lines.launch_failed = [=](DWORD error) {
    log("CreateProcess(naive.exe) FAILED gle=" + std::to_string(error));
  };
  lines.launched = [=](DWORD pid) { log("naive.exe started pid=" + std::to_string(pid)); };
  lines.exited_early = [=](DWORD code) {
    log("naive.exe exited early code=" + std::to_string(code) + " (likely bad URL / unsupported scheme)");
  };
  lines.crashed = [=](DWORD code) {
    log("naive.exe crashed during port-wait, exit=" + std::to_string(code));
  };
  lines.not_verified = [=] {
    log(std::string("ports not verified after 4.5s ") + kDash + " continuing anyway, naive.exe still running");
  };
  lines.listening = [&t, log] {
    log("SOCKS port " + std::to_string(t.socks_port) + " listening " + kDash + " naive.exe is up");
  };
  lines.connected = [=] { log(std::string("CONNECTED ") + kDash + " tunnel up"); };
  lines.native_mid_wait_line = true;

  RoutedEngineSteps steps;
  // Returning nullopt ends the start before any launch. A ChildLaunch hands naive.exe to the
  // shared start steps.
  steps.prepare = [&](RoutedTunnel::WorkerProgress& done) -> std::optional<ChildLaunch> {
    std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(t.data_dir)));
    CleanupOrphanWintunDevices(t);

    // Only check.guarded goes any further. The raw request.url is otherwise used only for its
    // length in the start log line.
    const ProxyUrlCheck check = ValidateProxyUrl(request.url);
    if (!check.accepted()) {
      log(ProxyUrlRejection(check));
      return std::nullopt;
    }

    t.naive_config_path = t.data_dir + "\\" + kNaiveConfigFileName;
    // The flag is set before the truncating open. A failed open or write, or a throw, therefore
    // still leaves the progress marking the file as written.
    done.config_written = true;
    {
      // Binary: the file's line ends are LF, whatever the platform's are.
      std::ofstream config(std::filesystem::path(Utf8ToWide(t.naive_config_path)),
                           std::ios::binary | std::ios::trunc);
      if (!config) {
        log("failed to write naive config at " + t.naive_config_path);
        return std::nullopt;
      }
      // The enclosing block destroys the stream, which flushes and closes the file before
      // naive.exe is launched to read it.
      config << BuildNaiveConfigJson(check.guarded, t.socks_port, t.http_port);
    }

    // Only the scheme part of the link is logged, never its host or credentials.
    log("launching naive.exe socks=127.0.0.1:" + std::to_string(t.socks_port) +
        " scheme=" + ProxyUrlScheme(check.guarded) + " (URL via config.json, not cmdline)");
    // The child starts with exe_dir as its working folder and the config path as its only
    // argument.
    return ChildLaunch::FromUtf8(t.engine_exe, NaiveCommandLine(t.engine_exe, t.naive_config_path),
                                 t.exe_dir);
  };
  steps.output = NativeLogOutputLines(t.engine.proc_tag);
  // The capture step captures `request` by reference. That is sound because RunRoutedStart, which
  // runs the step, returns before RunStart does.
  steps.capture_traffic = [this, &request] { CaptureTraffic(request.session); };

  log("[ASYNC session=" + std::to_string(request.session) + "] starting for " + request.name +
      " url_len=" + std::to_string(request.url.size()) +
      " excluded=" + std::to_string(request.excludedRoutes.size()));
  RunRoutedStart(t, request, progress, lines, steps);
}

void NaiveProxyManager::CaptureTraffic(uint64_t session) {
  RoutedTunnel& t = tunnel_;
  const bool admin = IsRunningAsAdmin();
  // TUN mode needs both the Wintun and tun2socks pieces (tun_available) and admin rights. If
  // either is missing, the code goes straight to the system proxy.
  if (t.tun_available && admin) {
    t.WriteNativeLog("starting TUN mode (admin OK, wintun+tun2socks present)");
    // The test bound to `session` lets StartTUN stop once a newer start or a stop has replaced
    // this worker.
    StartTUN(t, t.CancelledTest(session));
    t.WriteNativeLog(std::string("StartTUN returned, tun_running=") + Flag(t.tun_running));
    // A cancelled worker makes no fallback: its checkpoint undoes TUN mode.
    if (t.tun_running || !t.IsCurrentSession(session)) return;
    t.WriteNativeLog(std::string("TUN setup did not stabilise ") + kDash +
                     " falling back to system proxy (apps that ignore WinINET will not be tunnelled)");
  } else {
    t.WriteNativeLog(std::string("TUN unavailable (admin=") + Flag(admin) +
                     ", tun_available=" + Flag(t.tun_available) + ") " + kDash +
                     " using system proxy as fallback");
  }
  // Reached in two cases: TUN mode was never possible, or it failed while this session was still
  // current.
  t.WriteNativeLog(std::string("system proxy mode ") + kDash +
                   " HTTP/HTTPS WinINET apps route via 127.0.0.1:" + std::to_string(t.http_port));
  EnableSystemProxy(t);
}
