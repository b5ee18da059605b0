/*
 * Decides whether TUN mode can be used. The Wintun DLL and tun2socks must both exist on disk. For
 * every engine kind but kOpenVpn, the native machine that IsWow64Process2 reports must also not be
 * ARM64. An ARM64 result is logged with an engine-specific line.
 */
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "routed_tunnel.h"
#include "text_conversion.h"

namespace {

constexpr USHORT kArm64Machine = 0xAA64;

// A file whose presence cannot be told counts as absent, so construction
// goes on and the manager uses the system proxy.
bool Exists(const std::string& utf8_path) {
  std::error_code error;
  // The path is widened from UTF-8, so folders with non-ASCII names resolve.
  return std::filesystem::exists(std::filesystem::path(Utf8ToWide(utf8_path)), error);
}

std::string Hex(USHORT value) {
  char text[8];
  // The value is written in lowercase hex without leading zeros.
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
  return text;
}

const char* Arm64Line(RoutedEngineKind kind) {
  if (kind == RoutedEngineKind::kHysteria2) {
    return "x64-on-ARM64 emulation detected \xE2\x80\x94 TUN mode disabled (tun2socks wintun "
           "install hangs in emulation). System-proxy mode will be used.";
  }
  return "x64-on-ARM64 emulation detected \xE2\x80\x94 TUN mode disabled (wintun driver install "
         "via emulated x64 hangs on ARM64 hosts). System-proxy mode will be used; install an "
         "ARM64-native build for full-tunnel coverage.";
}

}  // namespace

bool RoutedTunnel::IsTunAvailable() const {
  if (!Exists(wintun_dll)) return false;
  if (!Exists(tun2socks_exe)) return false;
  // kOpenVpn skips the ARM64 check entirely.
  if (engine.kind == RoutedEngineKind::kOpenVpn) return true;

  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  // IsWow64Process2 is looked up at run time. When it is absent or fails, the host is taken as not
  // ARM64 and TUN stays available.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto is_wow64_process2 = reinterpret_cast<IsWow64Process2Fn>(
      kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")) : nullptr);
  USHORT process_machine = 0;
  USHORT native_machine = 0;
  if (is_wow64_process2 == nullptr ||
      !is_wow64_process2(GetCurrentProcess(), &process_machine, &native_machine)) {
    return true;
  }
  if (engine.kind == RoutedEngineKind::kNaiveProxy) {
    Log("arm64-detect: proc_machine=0x" + Hex(process_machine) + " native_machine=0x" +
        Hex(native_machine));
  }
  // Only the native machine matters: an ARM64 host disables TUN whatever the process's own machine
  // value is.
  if (native_machine == kArm64Machine) {
    Log(Arm64Line(engine.kind));
    return false;
  }
  return true;
}
