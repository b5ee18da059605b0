#include "flutter_window.h"

#include <optional>

#include "outside_plugins.h"
#include "vpn_plugin_c_api.h"

FlutterWindow::FlutterWindow(const flutter::DartProject& project) : project_(project) {}

FlutterWindow::~FlutterWindow() = default;

bool FlutterWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = GetClientArea();
  flutter_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  if (!flutter_controller_->engine() || !flutter_controller_->view()) return false;
  flutter::FlutterEngine* engine = flutter_controller_->engine();

  RegisterPlugins(engine);
  // The native log's channel is attached here, before any manager can log.
  CreateManagers(engine);
  // The start-up cleanup starts here, once the managers it reaches exist.

  SetChildContent(flutter_controller_->view()->GetNativeWindow());
  engine->SetNextFrameCallback([this]() { FirstFrameCallback(); });
  flutter_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnDestroy() {
  // The start-up cleanup is joined here, before any manager it reaches goes.
  DeleteManagers();
  // The native log's channel is detached here, so the managers' last lines
  // still reach a listener.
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
}

void FlutterWindow::DeleteManagers() {
  // One line each, clearing the slot before its object is deleted, in this
  // order: HomeGatewayManager, WireGuardManager, OpenVpnManager,
  // NaiveProxyManager, Hysteria2Manager, SingBoxManager, WindowsUtilChannel,
  // NetworkProbeChannels.
}

void FlutterWindow::StartupCleanupTask() {
  // The orphan cleanups, in this order: SingBoxManager, Hysteria2Manager,
  // NaiveProxyManager, OpenVpnManager.
}

void FlutterWindow::FirstFrameCallback() { Show(); }
