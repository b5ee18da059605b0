#include "open_vpn_manager.h"

#include <filesystem>

#include "data_directory.h"
#include "orphans.h"
#include "privilege.h"
#include "routed_methods.h"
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
  for (const char* dll : kRuntimeDlls) {
    const std::filesystem::path path(Utf8ToWide(tunnel_.exe_dir + "\\" + dll));
    if (!std::filesystem::exists(path)) {
      tunnel_.WriteNativeLog(std::string("missing runtime DLL: ") + dll +
                             " \xE2\x80\x94 openvpn.exe will crash on launch");
    }
  }
  tunnel_.WriteNativeLog(std::string("admin=") + (IsRunningAsAdmin() ? "yes" : "no"));
}

void OpenVpnManager::Start(const flutter::EncodableMap&) { tunnel_.StartUnavailable(); }

void OpenVpnManager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }

std::string OpenVpnManager::ToShortPathIfNonAscii(const std::wstring& path) {
  return ::ToShortPathIfNonAscii(path);
}
