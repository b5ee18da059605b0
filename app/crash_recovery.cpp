#include "crash_recovery.h"

#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "crash_markers.h"
#include "crash_recovery_commands.h"
#include "text_conversion.h"
#include "unique_registry_key.h"

namespace {

constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Each window gets this long to take the settings change; a hung one is
// skipped at once.
constexpr UINT kSettingChangeWaitMs = 1000;

void DisableProxyInRegistry() {
  UniqueRegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  const DWORD disabled = 0;
  RegSetValueExA(key.get(), "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disabled),
                 sizeof(disabled));
}

void SwitchWinInetToDirect() {
  INTERNET_PER_CONN_OPTIONA option{};
  option.dwOption = INTERNET_PER_CONN_FLAGS;
  option.Value.dwValue = PROXY_TYPE_DIRECT;
  INTERNET_PER_CONN_OPTION_LISTA options{};
  options.dwSize = sizeof(options);
  options.pszConnection = nullptr;
  options.dwOptionCount = 1;
  options.pOptions = &option;
  InternetSetOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &options, sizeof(options));
  InternetSetOptionA(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
  InternetSetOptionA(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
}

// The string parameter must reach other processes, which only a sent (not
// posted or notified) message does.
void BroadcastInternetSettingChange() {
  static const char kSection[] = "internet";
  SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kSection),
                      SMTO_ABORTIFHUNG, kSettingChangeWaitMs, nullptr);
}

// The system folder's cmd.exe, never one found by the search order, runs
// the command; a command that does not start is skipped.
void RunHiddenBounded(const std::string& command, DWORD wait_ms) {
  ChildLaunch launch;
  launch.application = SystemCmdPath();
  launch.command_line = Utf8ToWide(command);
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch);
  if (child) child->process.Wait(wait_ms);
}

}  // namespace

void RecoverStaleSystemProxy() {
  if (!CrashMarkerSet(kProxyMarker)) return;
  std::fprintf(stderr, "%s\n", kStaleProxyMessage);
  std::fflush(stderr);
  DisableProxyInRegistry();
  SwitchWinInetToDirect();
  BroadcastInternetSettingChange();
  ClearProxyMarker();
}

void RecoverStaleKillSwitch() {
  if (!CrashMarkerSet(kKillSwitchMarker)) return;
  std::fprintf(stderr, "%s\n", kStaleKillSwitchMessage);
  std::fflush(stderr);
  RunHiddenBounded(FirewallPolicyResetCommand(), kPolicyCommandWaitMs);
  for (std::string_view rule : kKillSwitchRecoveryRules) {
    RunHiddenBounded(FirewallRuleDeleteCommand(rule), kRuleCommandWaitMs);
  }
  ClearKillSwitchMarker();
}
