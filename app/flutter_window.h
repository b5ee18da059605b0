// The top-level window that hosts the Flutter view. Creating it brings the
// native side to life (engine, plug-ins, managers, start-up cleanup);
// destroying it takes everything down again while the engine still lives.
#ifndef KELVOR_APP_FLUTTER_WINDOW_H_
#define KELVOR_APP_FLUTTER_WINDOW_H_

#include <flutter/dart_project.h>
#include <flutter/flutter_engine.h>
#include <flutter/flutter_view_controller.h>

#include <memory>

#include "win32_window.h"

class SingBoxManager;
class Hysteria2Manager;
class NaiveProxyManager;
class OpenVpnManager;
class WireGuardManager;
class HomeGatewayManager;
class NetworkProbeChannels;
class WindowsUtilChannel;

class FlutterWindow : public Win32Window {
 public:
  // Keeps a copy of the project; nothing else happens until Create.
  explicit FlutterWindow(const flutter::DartProject& project);
  ~FlutterWindow() override;

 protected:
  LRESULT MessageHandler(HWND window, UINT const message, WPARAM const wparam,
                         LPARAM const lparam) noexcept override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  // Registers the eleven plug-ins in their fixed order.
  static void RegisterPlugins(flutter::FlutterEngine* engine);

  // Every manager and utility channel, each given the engine.
  void CreateManagers(flutter::FlutterEngine* engine);
  void DeleteManagers();

  // Runs once on the start-up cleanup thread while the window is hidden.
  void StartupCleanupTask();

  // The window stays hidden until the engine has drawn its first frame.
  void FirstFrameCallback();

  flutter::DartProject project_;
  std::unique_ptr<flutter::FlutterViewController> flutter_controller_;

  // Manager slots follow here, in this declaration order: SingBoxManager,
  // Hysteria2Manager, NaiveProxyManager, OpenVpnManager, WireGuardManager,
  // HomeGatewayManager, NetworkProbeChannels, WindowsUtilChannel. The
  // destructor releases whatever is still held in reverse declaration order
  // (the members' own order), before the controller.
  std::unique_ptr<SingBoxManager> sing_box_manager_;
  std::unique_ptr<Hysteria2Manager> hysteria2_manager_;
  std::unique_ptr<NaiveProxyManager> naive_proxy_manager_;
  std::unique_ptr<OpenVpnManager> open_vpn_manager_;
  std::unique_ptr<WireGuardManager> wireguard_manager_;
  std::unique_ptr<HomeGatewayManager> home_gateway_manager_;
  std::unique_ptr<NetworkProbeChannels> network_probe_channels_;
  std::unique_ptr<WindowsUtilChannel> windows_util_channel_;
};

#endif  // KELVOR_APP_FLUTTER_WINDOW_H_
