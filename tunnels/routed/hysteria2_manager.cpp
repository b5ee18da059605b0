#include "hysteria2_manager.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "core_commands.h"
#include "orphans.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "resolve_server.h"
#include "routed_methods.h"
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

constexpr char kOutputTag[] = "hy2";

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
  tunnel_.RunWorker(
      [&](RoutedTunnel::WorkerProgress& progress) { RunStart(request, progress); },
      [this](const std::string& what) { tunnel_.LogError("exception: " + what); });
}

void Hysteria2Manager::RunStart(const StartRequest& request,
                                RoutedTunnel::WorkerProgress& progress) {
  using Outcome = RoutedTunnel::EngineWait::Outcome;
  RoutedTunnel& t = tunnel_;
  const uint64_t session = request.session;
  // Every failure from the configuration write on leaves no engine running,
  // so the file with the credentials goes too.
  const auto fail_without_engine = [&] {
    t.DeleteConfigFile();
    t.SendDisconnected();
  };

  t.Log("[ASYNC session=" + std::to_string(session) + "] starting for " + request.name);
  if (!t.PrepareLaunch(request)) return;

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
  if (!t.AdoptEngine(session, std::move(*child), ConsoleOutputLines(kOutputTag), progress)) return;

  const RoutedTunnel::EngineWait wait = t.AwaitEngine(session, /*native_mid_wait_line=*/false);
  switch (wait.outcome) {
    case Outcome::kCancelled:
      return;
    case Outcome::kExitedEarly:
      t.LogError("process exited with " + std::to_string(wait.exit_code));
      fail_without_engine();
      return;
    case Outcome::kCrashed:
      t.LogError("crashed, exit " + std::to_string(wait.exit_code));
      fail_without_engine();
      return;
    case Outcome::kNotVerified:
      t.Log("ports not verified but process running");
      break;
    case Outcome::kListening:
      break;
  }

  t.AdoptExcludedRoutes(request);
  if (t.CancelledAt(session, "before TUN/proxy setup")) return;

  progress.tun_or_proxy = true;
  if (t.tun_available && IsRunningAsAdmin()) {
    t.Log("starting TUN mode");
    StartTUN(t);  // falls back to the system proxy itself
  } else {
    t.Log("using system proxy");
    EnableSystemProxy(t);
  }
  if (!t.FinishStart(session, progress)) return;
  t.Log("connected!");
}
