/*
 * Connects the Hysteria2 engine to the shared routed-tunnel code. kHysteria2Engine supplies the
 * fixed settings: ports, adapter name and addresses, rule prefix and process names.
 * Hysteria2Manager forwards method calls to HandleRoutedMethodCall. A start hands ResolveServerIp
 * and StartAsync to StartRouted. The worker then runs RunStart, whose steps write config.yaml,
 * launch hysteria2.exe in the data folder, and capture traffic through TUN or the system proxy.
 */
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
#include "routed_start.h"
#include "system_proxy.h"
#include "text_conversion.h"
#include "tun2socks.h"

// These ports match the Hysteria2Ports defaults, and short_path_data_root false means the data
// folder path is plain UTF-8 with no 8.3 form.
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

// Delegates to the messenger constructor, so both constructors build tunnel_ the same way.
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
  // A missing engine is only logged here; Init reports no error for it.
  const bool found = tunnel_.PrepareDataDirAndFindEngine();
  tunnel_.Log((found ? "binary found at " : "binary not found at ") + tunnel_.engine_exe);
}

void Hysteria2Manager::Start(const flutter::EncodableMap& args) {
  // ResolveServerIp is static, so it goes in as a plain function pointer, while StartAsync carries
  // out the start.
  tunnel_.StartRouted(args, &Hysteria2Manager::ResolveServerIp,
                      [this](StartRequest& request) { StartAsync(request); });
}

void Hysteria2Manager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

Hysteria2Uri Hysteria2Manager::ParseHysteria2Uri(const std::string& link) {
  return ::ParseHysteria2Uri(link);
}

std::string Hysteria2Manager::ResolveServerIp(const std::string& link) {
  // Only the link's host is resolved; the port and query play no part.
  return ResolveHostIpv4(ParseHysteria2Uri(link).host);
}

std::string Hysteria2Manager::BuildConfigYaml(const std::string& link,
                                              const std::vector<std::string>& dnsServers,
                                              const std::string& dohUrl,
                                              const std::string& dohServerIP,
                                              const std::string& aclRules) const {
  // The ports come from tunnel_, not from the Hysteria2Ports defaults, so the YAML listens where
  // the tunnel expects.
  Hysteria2ConfigText text =
      ::BuildConfigYaml(link, dnsServers, dohUrl, dohServerIP, aclRules,
                        Hysteria2Ports{tunnel_.socks_port, tunnel_.http_port, tunnel_.stats_port});
  if (text.acl_rule_count > 0) {
    tunnel_.Log("ACL with " + std::to_string(text.acl_rule_count) + " rules");
  }
  return std::move(text.yaml);
}

void Hysteria2Manager::StartAsync(StartRequest& request) {
  // The second callback turns an exception's text into an "exception: ..." error line.
  tunnel_.RunWorker(
      [&](RoutedTunnel::WorkerProgress& progress) { RunStart(request, progress); },
      [this](const std::string& what) { tunnel_.LogError("exception: " + what); });
}

void Hysteria2Manager::RunStart(const StartRequest& request,
                                RoutedTunnel::WorkerProgress& progress) {
  RoutedTunnel& t = tunnel_;
  const auto log = [&t](const std::string& line) { t.Log(line); };
  const auto log_error = [&t](const std::string& line) { t.LogError(line); };

  // Each outcome gets its own callback, so RunRoutedStart decides when a line is logged and this
  // file supplies the wording.
  RoutedWorkerLines lines;
  lines.binary_missing = [=] { log("binary not found"); };
  lines.launch_failed = [=](DWORD error) { log_error("CreateProcess failed: " + std::to_string(error)); };
  lines.exited_early = [=](DWORD code) { log_error("process exited with " + std::to_string(code)); };
  lines.crashed = [=](DWORD code) { log_error("crashed, exit " + std::to_string(code)); };
  lines.not_verified = [=] { log("ports not verified but process running"); };
  lines.connected = [=] { log("connected!"); };

  RoutedEngineSteps steps;
  steps.prepare = [&](RoutedTunnel::WorkerProgress& done) -> std::optional<ChildLaunch> {
    const std::string yaml = BuildConfigYaml(request.url, request.dnsServers, request.dohUrl,
                                             request.dohServerIP, request.aclRules);
    std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(t.data_dir)));
    // Set before the write, so a failed open or a thrown write still leaves progress showing a
    // config to undo.
    done.config_written = true;
    {
      std::ofstream config(std::filesystem::path(Utf8ToWide(t.config_path)), std::ios::trunc);
      if (!config) {
        log_error("failed to write config");
        return std::nullopt;
      }
      config << yaml;
    }
    // Leftover Wintun adapters are cleared before the new engine starts.
    CleanupOrphanWintunDevices(t);
    const std::string command_line = Hysteria2CommandLine(t.engine_exe, t.config_path);
    log("[ASYNC] cmd: " + command_line);
    // The engine runs with the data folder as its working directory.
    return ChildLaunch::FromUtf8(t.engine_exe, command_line, t.data_dir);
  };
  steps.output = ConsoleOutputLines(kOutputTag);
  steps.capture_traffic = [&] {
    // TUN needs both tun_available and administrator rights; otherwise only the system proxy
    // carries traffic.
    if (t.tun_available && IsRunningAsAdmin()) {
      log("starting TUN mode");
      StartTUN(t, t.CancelledTest(request.session));  // falls back to the system proxy itself
    } else {
      log("using system proxy");
      EnableSystemProxy(t);
    }
  };

  log("[ASYNC session=" + std::to_string(request.session) + "] starting for " + request.name);
  RunRoutedStart(t, request, progress, lines, steps);
}
