/*
 * Handles the platform-thread half of an OpenVPN start. kOpenVpnEngine describes the engine to the
 * shared RoutedTunnel. Start reads the channel arguments and strips what the sanitizer rejects
 * from the inbound profile. It then appends the security floor and resolves the profile's first
 * remote to IPv4. Only after BeginSession does it change kill_switch_enabled and server_ip. Last,
 * it hands an OpenVpnStartRequest to StartAsync on start_thread. Init checks the engine and its
 * runtime DLLs and only logs what is missing.
 */
#include "open_vpn_manager.h"

#include <filesystem>
#include <optional>
#include <thread>
#include <variant>

#include "channel_args.h"
#include "data_directory.h"
#include "orphans.h"
#include "privilege.h"
#include "resolve_server.h"
#include "routed_methods.h"
#include "status_event.h"
#include "text_conversion.h"

const RoutedEngine kOpenVpnEngine{
    .kind = RoutedEngineKind::kOpenVpn,
    .channel_word = "openvpn",
    .class_name = "OpenVpnManager",
    .engine_file = "openvpn.exe",
    .config_file = "session.ovpn",
    .console_prefix = "KELVOR OpenVPN: ",
    .socks_port = 10814,
    .http_port = 10815,
    .stats_port = 9091,
    .adapter_name = "KELVOR-OpenVPN",
    .tun_ip = "10.255.3.2",
    .tun_gateway = "10.255.3.1",
    .tun_mask = "255.255.255.0",
    .kill_switch_prefix = "KELVOR_OVPN_KS_",
    .native_tag = "OpenVPN/native",
    .proc_tag = "OpenVPN/proc",
    .output_tag = "OpenVPN/stdout",
    .init_answers_true = true,
    .short_path_data_root = true,
    .tun2socks_loglevel = "",
    .adapter_wait_ms = 0,
    .adapter_alias_exact = true,
    .routes_own_traffic = false,
    .orphan_names = {"openvpn.exe", "tun2socks.exe"},
};

namespace {

// openvpn.exe's own libraries; without any of them it dies at launch.
constexpr const char* kRuntimeDlls[] = {"libssl-3-x64.dll", "libcrypto-3-x64.dll",
                                        "libpkcs11-helper-1.dll"};

// The flag under `key`; empty when it is missing or not a boolean.
std::optional<bool> BoolArg(const flutter::EncodableMap& args, const char* key) {
  // The key must be wrapped as an EncodableValue string to match the map's keys. A present but
  // non-boolean value, such as the string "true", counts as missing.
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return std::nullopt;
  if (const auto* flag = std::get_if<bool>(&it->second)) return *flag;
  return std::nullopt;
}

}  // namespace

OpenVpnManager::OpenVpnManager(flutter::FlutterEngine* engine)
    : OpenVpnManager(engine->messenger()) {}

OpenVpnManager::OpenVpnManager(flutter::BinaryMessenger* messenger)
    : tunnel_(kOpenVpnEngine, messenger, this) {}

void OpenVpnManager::HandleMethodCall(const MethodCall& call,
                                      std::unique_ptr<MethodResult> result) {
  HandleRoutedMethodCall(*this, tunnel_, call, std::move(result));
}

void OpenVpnManager::Init() {
  tunnel_.WriteNativeLog("init");
  const bool found = tunnel_.PrepareDataDirAndFindEngine();
  tunnel_.WriteNativeLog((found ? "binary found at " : "binary NOT FOUND at ") +
                         tunnel_.engine_exe);
  // The DLLs are looked for beside the engine in exe_dir. A missing one is logged, but Init does
  // not stop.
  for (const char* dll : kRuntimeDlls) {
    const std::filesystem::path path(Utf8ToWide(tunnel_.exe_dir + "\\" + dll));
    if (!std::filesystem::exists(path)) {
      tunnel_.WriteNativeLog(std::string("missing runtime DLL: ") + dll +
                             " \xE2\x80\x94 openvpn.exe will crash on launch");
    }
  }
  tunnel_.WriteNativeLog(std::string("admin=") + (IsRunningAsAdmin() ? "yes" : "no"));
}

void OpenVpnManager::Start(const flutter::EncodableMap& args) {
  RoutedTunnel& t = tunnel_;
  // Connecting is reported before any check. An empty profile therefore shows as connecting
  // followed by disconnected.
  t.SendStatus(kStatusConnecting, kElapsedZero, 0, 0, 0, 0);

  const std::string profile = GetStringArg(args, "ovpnConfig");
  const std::string name = GetStringArg(args, "name");
  // Kept optional so that a start without the flag leaves the previous kill_switch_enabled in
  // place; the log line shows the value that will apply. A missing blockLANTraffic means false.
  const std::optional<bool> kill_switch = BoolArg(args, "killSwitchEnabled");
  const bool block_lan = BoolArg(args, "blockLANTraffic").value_or(false);

  // An empty profile ends the start before a session begins, so the tunnel's settings stay as they
  // were.
  if (profile.empty()) {
    t.WriteNativeLog("Start aborted \xE2\x80\x94 empty ovpnConfig (backend returned no profile)");
    t.SendDisconnected();
    return;
  }
  t.WriteNativeLog("Start name=" + name + " config_bytes=" + std::to_string(profile.size()) +
                   " block_lan=" + (block_lan ? "1" : "0") +
                   " kill_switch=" + (kill_switch.value_or(t.kill_switch_enabled) ? "1" : "0"));

  // Sanitizing comes first and the floor is appended afterwards, so the sanitizer never sees the
  // floor's directives.
  const SanitizedOvpn sanitized = SanitizeOvpnConfig(profile);
  if (sanitized.blocked > 0) {
    t.WriteNativeLog("ovpn sanitizer: " + std::to_string(sanitized.blocked) +
                     " dangerous directive(s) stripped from inbound config");
  }
  std::string prepared = AppendSecurityFloor(sanitized.text, block_lan);
  // The server is taken from the prepared text and resolved on this thread, which blocks. An empty
  // result is logged as "(none)", and the start still goes ahead with an empty server_ip.
  const std::string server = ExtractServerIp(prepared);
  t.WriteNativeLog("extracted server ip=" + (server.empty() ? std::string("(none)") : server));
  t.FlushDnsCache();

  const uint64_t session = t.BeginSession();
  // Only now that the previous worker has ended can the settings change.
  if (kill_switch) t.kill_switch_enabled = *kill_switch;
  t.server_ip = server;

  // The request is owned by the thread's lambda and freed when that lambda returns. Its manager
  // pointer requires this object to outlive start_thread, which the destructor's Shutdown
  // provides.
  auto request = std::make_unique<OpenVpnStartRequest>(
      OpenVpnStartRequest{this, session, std::move(prepared), name});
  // Assigning over a std::thread that is still joinable calls std::terminate. This assignment
  // therefore relies on start_thread having been joined or left empty before this point.
  t.start_thread = std::thread([request = std::move(request)]() { request->manager->StartAsync(*request); });
}

std::string OpenVpnManager::ExtractServerIp(const std::string& profile) {
  // When the profile has no remote host, the resolver is not called and the result is "".
  const std::string host = ExtractServerHost(profile);
  return host.empty() ? std::string() : ResolveHostIpv4(host);
}

void OpenVpnManager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

std::string OpenVpnManager::ToShortPathIfNonAscii(const std::wstring& path) {
  return ::ToShortPathIfNonAscii(path);
}
