#include "flutter_window.h"

#include <optional>

#include "home_gateway_manager.h"
#include "hysteria2_manager.h"
#include "naive_proxy_manager.h"
#include "native_log.h"
#include "network_probe_channels.h"
#include "open_vpn_manager.h"
#include "outside_plugins.h"
#include "singbox_manager.h"
#include "startup_cleanup.h"
#include "vpn_plugin_c_api.h"
#include "windows_util_channel.h"
#include "wireguard_manager.h"

FlutterWindow::FlutterWindow(const flutter::DartProject& project) : project_(project) {}

FlutterWindow::~FlutterWindow() {
  // A window that was never closed skips OnDestroy: the managers must still
  // not go while the start-up cleanup reaches them.
  JoinStartupCleanup();
}

bool FlutterWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = GetClientArea();
  flutter_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  if (!flutter_controller_->engine() || !flutter_controller_->view()) return false;
  flutter::FlutterEngine* engine = flutter_controller_->engine();

  RegisterPlugins(engine);
  // Before any manager exists, so none can log unseen by the channel.
  NativeLog::Instance().AttachChannel(engine);
  CreateManagers(engine);
  // Only once the managers it reaches exist.
  StartStartupCleanup([this]() { StartupCleanupTask(); });

  SetChildContent(flutter_controller_->view()->GetNativeWindow());
  engine->SetNextFrameCallback([this]() { FirstFrameCallback(); });
  flutter_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnDestroy() {
  // Before any manager that the start-up cleanup reaches goes.
  JoinStartupCleanup();
  DeleteManagers();
  // Only now, so the managers' last lines still reach a listener.
  NativeLog::Instance().Detach();
  flutter_controller_ = nullptr;
  Win32Window::OnDestroy();
}

LRESULT FlutterWindow::MessageHandler(HWND hwnd, UINT const message, WPARAM const wparam,
                                      LPARAM const lparam) noexcept {
  if (flutter_controller_) {
    std::optional<LRESULT> result =
        flutter_controller_->HandleTopLevelWindowProc(hwnd, message, wparam, lparam);
    if (result) return *result;
  }

  if (message == WM_FONTCHANGE && flutter_controller_ && flutter_controller_->engine()) {
    flutter_controller_->engine()->ReloadSystemFonts();
  }

  return Win32Window::MessageHandler(hwnd, message, wparam, lparam);
}

void FlutterWindow::RegisterPlugins(flutter::FlutterEngine* engine) {
  ConnectivityPlusWindowsPluginRegisterWithRegistrar(
      engine->GetRegistrarForPlugin("ConnectivityPlusWindowsPlugin"));
  FlutterV2rayPluginCApiRegisterWithRegistrar(
      engine->GetRegistrarForPlugin("FlutterV2rayPluginCApi"));
  FileSelectorWindowsRegisterWithRegistrar(engine->GetRegistrarForPlugin("FileSelectorWindows"));
  FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
      engine->GetRegistrarForPlugin("FlutterSecureStorageWindowsPlugin"));
  LocalNotifierPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin("LocalNotifierPlugin"));
  ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
      engine->GetRegistrarForPlugin("ScreenRetrieverWindowsPluginCApi"));
  SharePlusWindowsPluginCApiRegisterWithRegistrar(
      engine->GetRegistrarForPlugin("SharePlusWindowsPluginCApi"));
  SystemTrayPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin("SystemTrayPlugin"));
  UrlLauncherWindowsRegisterWithRegistrar(engine->GetRegistrarForPlugin("UrlLauncherWindows"));
  VpnPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin("VpnPlugin"));
  WindowManagerPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin("WindowManagerPlugin"));
}

void FlutterWindow::CreateManagers(flutter::FlutterEngine* engine) {
  // One line each, in this order: SingBoxManager, Hysteria2Manager,
  // NaiveProxyManager, OpenVpnManager, WireGuardManager, HomeGatewayManager,
  // WindowsUtilChannel, NetworkProbeChannels. A new object replaces (and
  // deletes) whatever its slot held.
  sing_box_manager_ = std::make_unique<SingBoxManager>(engine);
  hysteria2_manager_ = std::make_unique<Hysteria2Manager>(engine);
  naive_proxy_manager_ = std::make_unique<NaiveProxyManager>(engine);
  open_vpn_manager_ = std::make_unique<OpenVpnManager>(engine);
  wireguard_manager_ = std::make_unique<WireGuardManager>(engine);
  home_gateway_manager_ = std::make_unique<HomeGatewayManager>(engine);
  windows_util_channel_ = std::make_unique<WindowsUtilChannel>(engine);
  network_probe_channels_ = std::make_unique<NetworkProbeChannels>(engine);
}

void FlutterWindow::DeleteManagers() {
  // One line each, clearing the slot before its object is deleted, in this
  // order: HomeGatewayManager, WireGuardManager, OpenVpnManager,
  // NaiveProxyManager, Hysteria2Manager, SingBoxManager, WindowsUtilChannel,
  // NetworkProbeChannels.
  home_gateway_manager_.reset();
  wireguard_manager_.reset();
  open_vpn_manager_.reset();
  naive_proxy_manager_.reset();
  hysteria2_manager_.reset();
  sing_box_manager_.reset();
  windows_util_channel_.reset();
  network_probe_channels_.reset();
}

void FlutterWindow::StartupCleanupTask() {
  // The orphan cleanups, in this order: SingBoxManager, Hysteria2Manager,
  // NaiveProxyManager, OpenVpnManager; then the secret files a crashed
  // home gateway left.
  sing_box_manager_->CleanupOrphanProcesses();
  hysteria2_manager_->CleanupOrphanProcesses();
  naive_proxy_manager_->CleanupOrphanProcesses();
  open_vpn_manager_->CleanupOrphanProcesses();
  home_gateway_manager_->CleanupLeftoverFiles();
}

void FlutterWindow::FirstFrameCallback() { Show(); }
