#include "hysteria2_manager.h"

#include <windows.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "core_commands.h"
#include "kill_switch.h"
#include "orphans.h"
#include "port_probe.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "resolve_server.h"
#include "routed_methods.h"
#include "startup_cleanup.h"
#include "system_proxy.h"
#include "text_conversion.h"
#include "tun2socks.h"

const RoutedEngine kHysteria2Engine{
    .kind = RoutedEngineKind::kHysteria2,
    .channel_word = "hysteria2",
    .class_name = "Hysteria2Manager",
    .engine_file = "hysteria2.exe",
    .config_file = "config.yaml",
    .console_prefix = "KELVOR Hysteria2: ",
    .socks_port = 10810,
    .http_port = 10811,
    .stats_port = 9091,
    .adapter_name = "KELVOR_HY2",
    .tun_ip = "10.255.1.2",
    .tun_gateway = "10.255.1.1",
    .tun_mask = "255.255.255.0",
    .kill_switch_prefix = "KELVOR_HY2_KS_",
    .native_tag = "",
    .proc_tag = "",
    .output_tag = "",
    .init_answers_true = false,
    .short_path_data_root = false,
    .tun2socks_loglevel = "silent",
    .adapter_wait_ms = 5000,
    .adapter_alias_exact = false,
    .routes_own_traffic = true,
    .orphan_names = {"hysteria2.exe", "tun2socks.exe"},
};

namespace {

constexpr int32_t kLaunchPauseMs = 1500;
constexpr int kPortTries = 15;
constexpr int32_t kPortTryPauseMs = 300;
constexpr char kOutputTag[] = "hy2";
constexpr int32_t kStartupCleanupWaitMs = 8000;

}  // namespace

Hysteria2Manager::Hysteria2Manager(flutter::FlutterEngine* engine)
    : Hysteria2Manager(engine->messenger()) {}

Hysteria2Manager::Hysteria2Manager(flutter::BinaryMessenger* messenger)
    : tunnel_(kHysteria2Engine, messenger, this) {}

void Hysteria2Manager::HandleMethodCall(const MethodCall& call,
                                        std::unique_ptr<MethodResult> result) {
  HandleRoutedMethodCall(*this, tunnel_, call, std::move(result));
}

void Hysteria2Manager::Init() {
  tunnel_.Log("init");
  const bool found = tunnel_.PrepareDataDirAndFindEngine();
  tunnel_.Log((found ? "binary found at " : "binary not found at ") + tunnel_.engine_exe);
}

void Hysteria2Manager::Start(const flutter::EncodableMap& args) {
  tunnel_.StartRouted(args, &Hysteria2Manager::ResolveServerIp,
                      [this](StartRequest& request) { StartAsync(request); });
}

void Hysteria2Manager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

Hysteria2Uri Hysteria2Manager::ParseHysteria2Uri(const std::string& link) {
  return ::ParseHysteria2Uri(link);
}

std::string Hysteria2Manager::ResolveServerIp(const std::string& link) {
  return ResolveHostIpv4(ParseHysteria2Uri(link).host);
}

std::string Hysteria2Manager::BuildConfigYaml(const std::string& link,
                                              const std::vector<std::string>& dnsServers,
                                              const std::string& dohUrl,
                                              const std::string& dohServerIP,
                                              const std::string& aclRules) const {
  Hysteria2ConfigText text =
      ::BuildConfigYaml(link, dnsServers, dohUrl, dohServerIP, aclRules,
                        Hysteria2Ports{tunnel_.socks_port, tunnel_.http_port, tunnel_.stats_port});
  if (text.acl_rule_count > 0) {
    tunnel_.Log("ACL with " + std::to_string(text.acl_rule_count) + " rules");
  }
  return std::move(text.yaml);
}

void Hysteria2Manager::StartAsync(StartRequest& request) {
  RoutedTunnel::WorkerProgress progress;
  try {
    RunStart(request, progress);
  } catch (const std::exception& error) {
    tunnel_.LogError(std::string("exception: ") + error.what());
    tunnel_.UndoFailedStart(progress);
  } catch (...) {
    tunnel_.LogError("exception: unknown");
    tunnel_.UndoFailedStart(progress);
  }
}

void Hysteria2Manager::RunStart(const StartRequest& request,
                                RoutedTunnel::WorkerProgress& progress) {
  RoutedTunnel& t = tunnel_;
  const uint64_t session = request.session;
  const auto cancelled = [&](const char* checkpoint) {
    if (t.IsCurrentSession(session)) return false;
    t.Log(std::string("[ASYNC] cancelled ") + checkpoint);
    return true;
  };
  // Every failure from the configuration write on leaves no engine running,
  // so the file with the credentials goes too.
  const auto fail_without_engine = [&] {
    t.DeleteConfigFile();
    t.SendDisconnected();
  };

  t.Log("[ASYNC session=" + std::to_string(session) + "] starting for " + request.name);
  if (t.TeardownPreviousConnection() && cancelled("after teardown")) return;
  t.server_ip = request.serverAddress;
  // The start-up cleanup ends every engine and tun2socks of the install
  // folder, ours included, so nothing is launched while it runs.
  WaitStartupCleanup(kStartupCleanupWaitMs);
  // A worker cancelled after its launch left its engine: it must not hold
  // the port the new one is probed on.
  t.EndLeftoverProcesses();
  t.FlushDnsCache();

  if (!std::filesystem::exists(std::filesystem::path(Utf8ToWide(t.engine_exe)))) {
    t.Log("binary not found");
    t.SendDisconnected();
    return;
  }

  const std::string yaml = BuildConfigYaml(request.url, request.dnsServers, request.dohUrl,
                                           request.dohServerIP, request.aclRules);
  std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(t.data_dir)));
  progress.config_written = true;
  {
    std::ofstream config(std::filesystem::path(Utf8ToWide(t.config_path)), std::ios::trunc);
    if (!config) {
      t.LogError("failed to write config");
      fail_without_engine();
      return;
    }
    config << yaml;
  }

  CleanupOrphanWintunDevices(t);

  const std::string command_line = Hysteria2CommandLine(t.engine_exe, t.config_path);
  t.Log("[ASYNC] cmd: " + command_line);
  ChildLaunch launch = ChildLaunch::FromUtf8(t.engine_exe, command_line, t.data_dir);
  launch.capture_output = true;
  DWORD launch_error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &launch_error);
  if (!child) {
    t.LogError("CreateProcess failed: " + std::to_string(launch_error));
    fail_without_engine();
    return;
  }
  if (cancelled("after CreateProcess")) {
    child->process.Terminate(0);
    child.reset();
    t.DeleteConfigFile();
    return;
  }
  progress.engine_launched = true;
  t.engine_process = std::move(child->process);
  t.engine_output = child->output.get();
  StartOutputReader(std::move(child->output), ConsoleOutputLines(kOutputTag));

  t.SleepUnlessCancelled(session, kLaunchPauseMs);
  if (cancelled("before port-wait")) return;
  if (!t.engine_process.Running()) {
    const DWORD code = t.engine_process.ExitCode().value_or(0);
    t.LogError("process exited with " + std::to_string(code));
    TerminateAndClose(t.engine_process, 0);
    t.engine_output = nullptr;
    fail_without_engine();
    return;
  }

  bool listening = false;
  for (int attempt = 0; attempt < kPortTries && !listening; ++attempt) {
    if (cancelled("mid port-wait")) return;
    listening = IsPortListening(t.socks_port);
    if (!listening) t.SleepUnlessCancelled(session, kPortTryPauseMs);
  }
  if (!listening) {
    if (!t.engine_process.Running()) {
      const DWORD code = t.engine_process.ExitCode().value_or(0);
      t.LogError("crashed, exit " + std::to_string(code));
      TerminateAndClose(t.engine_process, 0);
      t.engine_output = nullptr;
      fail_without_engine();
      return;
    }
    t.Log("ports not verified but process running");
  }

  t.excluded_routes = request.excludedRoutes;
  if (!t.excluded_routes.empty()) {
    t.Log(std::to_string(t.excluded_routes.size()) + " excluded routes");
  }
  if (cancelled("before TUN/proxy setup")) return;

  progress.tun_or_proxy = true;
  if (t.tun_available && IsRunningAsAdmin()) {
    t.Log("starting TUN mode");
    StartTUN(t);  // falls back to the system proxy itself
  } else {
    t.Log("using system proxy");
    EnableSystemProxy(t);
  }
  if (cancelled("after TUN/proxy setup, undoing")) {
    t.UndoTunOrProxy();
    return;
  }

  // In system-proxy mode the kill switch would block the proxied traffic.
  if (t.kill_switch_enabled && t.tun_running) {
    progress.kill_switch = !t.kill_switch_active;
    EnableKillSwitch(t);
  }

  progress.timer_started = true;
  t.ConnectUp();
  t.Log("connected!");
}
