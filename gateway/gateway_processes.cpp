/*
 * Helpers for the gateway's child processes and host lookups. Every launcher builds a ChildLaunch
 * through the local Launch and hands it to LaunchHiddenChild. RunHiddenWait then waits with a
 * bound, LaunchHidden returns the child at once, and LaunchWithLog does the same with output sent
 * to a log file handle. FindBinary and NetshPath choose the executables, KillProcess ends what the
 * launchers returned, and ListLanEndpoints walks the adapter table for addresses other machines
 * can reach.
 */
#include "gateway_processes.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "data_directory.h"
#include "gateway_pauses.h"
#include "lan_endpoint_filter.h"
#include "native_log.h"
#include "private_files.h"
#include "text_conversion.h"

namespace {

// A null output_file leaves the child's output unredirected; the failure code lands in `error`,
// which each caller puts in its log line.
std::optional<LaunchedChild> Launch(const std::string& application, const std::string& command_line,
                                    HANDLE output_file, DWORD* error) {
  ChildLaunch launch = ChildLaunch::FromUtf8(application, command_line);
  launch.output_file = output_file;
  return LaunchHiddenChild(launch, error);
}

}  // namespace

void GatewayLog(const std::string& message) { WriteNativeLog("HomeGateway", message); }

std::string FindBinary(const std::string& name) {
  const std::string path = ExecutableFolder() + "\\" + name;
  // Only existence is tested: any result other than INVALID_FILE_ATTRIBUTES, a folder included,
  // counts as found.
  if (GetFileAttributesW(Utf8ToWide(path).c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
  return path;
}

std::string NetshPath() {
  const std::string beside = FindBinary("netsh.exe");
  if (!beside.empty()) return beside;
  return WideToUtf8(SystemFolderPath(L"netsh.exe"));
}

void KillProcess(ChildProcess& process) {
  if (!process) return;
  process.Terminate(0);
  process.Wait(kGatewayKillWaitMs);
  // Resetting to an empty ChildProcess makes the `if (!process)` check above true, so a second
  // call on the same object does nothing.
  process = ChildProcess();
}

int32_t RunHiddenWait(const std::string& application, const std::string& command_line,
                      DWORD bound_ms) {
  DWORD error = 0;
  std::optional<LaunchedChild> child = Launch(application, command_line, nullptr, &error);
  if (!child) {
    GatewayLog("CreateProcess failed (err=" + std::to_string(error) + ") for: " + command_line);
    return -1;
  }
  // Wait returns false when the bound passes first, for example a netsh still busy after
  // kNetshBoundMs.
  if (!child->process.Wait(bound_ms)) {
    // Left running it would hold whatever it was doing to the firewall.
    child->process.Terminate(1);
    child->process.Wait(1000);
    return kStillActiveCode;
  }
  const std::optional<DWORD> code = child->process.ExitCode();
  return code ? static_cast<int32_t>(*code) : 1;
}

ChildProcess LaunchHidden(const std::string& application, const std::string& command_line) {
  DWORD error = 0;
  std::optional<LaunchedChild> child = Launch(application, command_line, nullptr, &error);
  if (!child) {
    GatewayLog("CreateProcess failed (err=" + std::to_string(error) + ") for: " + command_line);
    return ChildProcess();
  }
  return std::move(child->process);
}

ChildProcess LaunchWithLog(const std::string& application, const std::string& command_line,
                           const std::string& log_path) {
  const UniqueHandle log = OpenPrivateLogForAppend(log_path);
  DWORD error = 0;
  std::optional<LaunchedChild> child = Launch(application, command_line, log.get(), &error);
  if (!child) {
    GatewayLog("CreateProcess(logged) failed (err=" + std::to_string(error) + ") for: " +
               command_line);
    return ChildProcess();
  }
  return std::move(child->process);
}

std::vector<std::string> ListLanEndpoints(int32_t listenPort) {
  std::vector<std::string> endpoints;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // 15000 bytes is a first guess; on ERROR_BUFFER_OVERFLOW the call leaves the needed length in
  // `size` and the buffer is regrown.
  ULONG size = 15000;
  std::vector<unsigned char> buffer(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (GetAdaptersAddresses(AF_INET, kFlags, nullptr, adapters, &size) == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  }
  // This call is made whether or not the first one fit, and any failure gives an empty list.
  if (GetAdaptersAddresses(AF_INET, kFlags, nullptr, adapters, &size) != NO_ERROR) return endpoints;
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    // Only adapters that are up and not loopback contribute addresses.
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      // 22 bytes hold the longest dotted IPv4 text, 15 characters, plus its terminator.
      char text[22] = {};
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
      if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) continue;
      // LanEndpointFor decides which addresses qualify and joins them with the port; an address it
      // rejects adds nothing.
      if (std::optional<std::string> endpoint = LanEndpointFor(text, listenPort)) {
        endpoints.push_back(*endpoint);
      }
    }
  }
  return endpoints;
}
