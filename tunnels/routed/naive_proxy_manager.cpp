#include "naive_proxy_manager.h"

#include "orphans.h"
#include "privilege.h"
#include "routed_methods.h"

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

void NaiveProxyManager::Start(const flutter::EncodableMap&) { tunnel_.StartUnavailable(); }

void NaiveProxyManager::CleanupOrphanProcesses() { ::CleanupOrphanProcesses(tunnel_); }
