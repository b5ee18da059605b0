/*
 * Sets and clears the user's proxy in two places: WinINET's per-connection options for the default
 * connection and the Internet Settings values under HKEY_CURRENT_USER. Each change is followed by
 * a WinINET refresh and a WM_SETTINGCHANGE broadcast. EnableSystemProxy writes both halves, and
 * only when both succeed does it announce the change and set the crash marker; otherwise it rolls
 * everything back through DisableSystemProxy. DisableSystemProxy ignores the results of its
 * individual steps.
 */
#include "system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <string>

#include "crash_markers.h"
#include "system_proxy_text.h"
#include "unique_registry_key.h"

namespace {

constexpr char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The default connection (no name) gets `options`.
bool SetPerConnectionOptions(INTERNET_PER_CONN_OPTIONA* options, DWORD count) {
  INTERNET_PER_CONN_OPTION_LISTA list{};
  list.dwSize = sizeof list;
  list.pszConnection = nullptr;
  list.dwOptionCount = count;
  list.pOptions = options;
  return InternetSetOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list) != FALSE;
}

// Running WinINET clients pick the new settings up.
void RefreshWinInet() {
  InternetSetOptionA(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
  InternetSetOptionA(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
}

// Top-level windows (browsers among them) re-read the Internet settings.
void AnnounceSettingChange() {
  // SendNotifyMessage returns without waiting for the receivers, so a window that does not respond
  // cannot block the caller.
  SendNotifyMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("internet"));
}

UniqueRegistryKey OpenInternetSettings() {
  UniqueRegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) {
    // On failure the key is reset so that it tests false and callers skip the registry steps.
    key.reset();
  }
  return key;
}

bool SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// The terminating zero counts in the length.
bool SetString(HKEY key, const char* name, const std::string& value) {
  // A value of "abc" is written as 4 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

void EnableSystemProxy(const RoutedTunnel& tunnel) {
  std::string server = ProxyServerOption(tunnel.socks_port, tunnel.http_port);
  std::string bypass = kProxyBypassList;
  INTERNET_PER_CONN_OPTIONA options[3]{};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  // Both flags set: traffic goes through the proxy, and the bypass list goes direct.
  options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  // The options point into `server` and `bypass`, so both strings must outlive the
  // SetPerConnectionOptions call.
  options[1].Value.pszValue = server.data();
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  options[2].Value.pszValue = bypass.data();

  const bool wininet_good = SetPerConnectionOptions(options, 3);
  if (wininet_good) {
    RefreshWinInet();
  } else {
    // Read straight after the failing call, before any other API call can overwrite the last
    // error.
    const DWORD error = GetLastError();
    tunnel.LogError("InternetSetOption failed: " + std::to_string(error));
  }

  bool registry_good = false;
  if (UniqueRegistryKey key = OpenInternetSettings()) {
    // Older readers of the registry take "ProxyServer" as one HTTP proxy.
    const bool enable_set = SetDword(key.get(), "ProxyEnable", 1);
    const bool server_set = SetString(key.get(), "ProxyServer", ProxyServerRegistryValue(tunnel.http_port));
    const bool override_set = SetString(key.get(), "ProxyOverride", kProxyBypassList);
    // The registry half counts as good only if all three writes succeed.
    registry_good = enable_set && server_set && override_set;
  }

  if (wininet_good && registry_good) {
    AnnounceSettingChange();
    MarkProxyActive();
    return;
  }
  tunnel.LogError(std::string("EnableSystemProxy partial failure (wininet=") + (wininet_good ? "1" : "0") +
                  ", reg=" + (registry_good ? "1" : "0") + "), rolling back");
  DisableSystemProxy();
}

void DisableSystemProxy() {
  INTERNET_PER_CONN_OPTIONA direct{};
  direct.dwOption = INTERNET_PER_CONN_FLAGS;
  // Only the flags are reset; with PROXY_TYPE_DIRECT the old server and bypass options go unused.
  direct.Value.dwValue = PROXY_TYPE_DIRECT;
  SetPerConnectionOptions(&direct, 1);
  RefreshWinInet();

  if (UniqueRegistryKey key = OpenInternetSettings()) {
    SetDword(key.get(), "ProxyEnable", 0);
    // A delete of a value that does not exist fails, and that result is ignored.
    RegDeleteValueA(key.get(), "ProxyServer");
    RegDeleteValueA(key.get(), "ProxyOverride");
  }
  AnnounceSettingChange();
  ClearProxyMarker();
}
