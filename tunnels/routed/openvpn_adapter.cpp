// OpenVPN's Wintun adapter: made once by tapctl.exe and reused by name, and
// the address openvpn.exe gave it, for the kill switch.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bounded_tool.h"
#include "open_vpn_manager.h"
#include "openvpn_commands.h"
#include "openvpn_pauses.h"
#include "text_conversion.h"

namespace {

constexpr char kDash[] = "\xE2\x80\x94";

}  // namespace

int32_t OpenVpnManager::RunProcessCapture(const std::string& application, const std::string& command_line,
                                          std::string* output) {
  // Clearing first matters because EnsureWintunAdapter reuses one string for both runs. A run that
  // fails to start leaves it empty rather than holding the list output.
  if (output != nullptr) output->clear();
  // Every run gets the same bound, kTapctlRunBoundMs. A child still running at the bound is ended.
  const BoundedToolRun run = RunBoundedTool(ChildLaunch::FromUtf8(application, command_line), kTapctlRunBoundMs);
  if (!run.started) return -1;
  if (output != nullptr) *output = run.output;
  // STILL_ACTIVE is 259. Callers test only for zero, so a timed-out run counts as a failure.
  if (run.timed_out) return static_cast<int32_t>(STILL_ACTIVE);
  return static_cast<int32_t>(run.exit_code);
}

bool OpenVpnManager::EnsureWintunAdapter() {
  RoutedTunnel& t = tunnel_;
  const auto log = [&t](const std::string& line) { t.WriteNativeLog(line); };
  const std::string tapctl = t.exe_dir + "\\tapctl.exe";
  if (!std::filesystem::exists(std::filesystem::path(Utf8ToWide(tapctl)))) {
    log("tapctl.exe NOT FOUND at " + tapctl + " " + kDash +
        " cannot provision Wintun adapter. Run windows/bin/setup_windows_bin.ps1 to fetch it.");
    return false;
  }
  const std::string name = kOvpnAdapterName;
  std::string output;
  // Reuse needs both a zero exit and the name in the list. A failed or timed-out list run falls
  // through to create.
  if (RunProcessCapture(tapctl, TapctlListCommand(tapctl), &output) == 0 && TapctlListHasAdapter(output, name)) {
    log("Wintun adapter '" + name + "' already present, reusing");
    return true;
  }
  log("creating Wintun adapter '" + name + "' via tapctl.exe ...");
  const int32_t code = RunProcessCapture(tapctl, TapctlCreateCommand(tapctl, name), &output);
  // Its last line end would end the log line early.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (code != 0) {
    log("tapctl create FAILED rc=" + std::to_string(code) + " output: " + (output.empty() ? "(empty)" : output));
    return false;
  }
  log("tapctl create OK (output: " + (output.empty() ? std::string("(no stdout)") : output) + ")");
  return true;
}

std::string OpenVpnManager::GetAdapterIPv4(const std::wstring& adapter_name) {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The first call uses a 16384-byte buffer. On overflow, `size` receives the needed size and the
  // call is made once more. Any other error, or a second overflow, returns "".
  ULONG size = 16384;
  std::vector<unsigned char> buffer(size);
  ULONG result = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
  }
  if (result != NO_ERROR) return {};
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    // The friendly name must match exactly, including case. Adapters without a name are skipped.
    if (adapter->FriendlyName == nullptr || adapter_name != adapter->FriendlyName) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
      if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) continue;
      const std::string dotted = text;
      // rfind at position 0 tests for the prefix. A 169.254.x.x link-local address is passed over
      // and the loop tries the next unicast address, and then the next adapter.
      if (dotted.rfind("169.254.", 0) != 0) return dotted;
    }
  }
  return {};
}
