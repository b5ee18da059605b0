// The wait for openvpn.exe's handshake: openvpn.log read as it grows, from
// where the last read ended, until a success marker, "AUTH_FAILED", the
// engine's end or the time-out.
#include <windows.h>

#include <string>

#include "native_log.h"
#include "open_vpn_manager.h"
#include "openvpn_commands.h"
#include "openvpn_pauses.h"
#include "text_conversion.h"
#include "unique_handle.h"

namespace {

constexpr char kDash[] = "\xE2\x80\x94";

// What the log holds from `offset` on; a log that became shorter was
// truncated by a new engine and is read again from its start.
std::string ReadLogFrom(const std::string& path, uint64_t& offset) {
  // Shared for writing and deleting: the engine keeps writing it.
  UniqueHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return {};
  const uint64_t end = static_cast<uint64_t>(size.QuadPart);
  if (end < offset) offset = 0;
  if (end == offset) return {};
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return {};
  std::string bytes;
  uint64_t left = end - offset;
  char buffer[8192];
  while (left > 0) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(left < sizeof buffer ? left : sizeof buffer);
    if (!ReadFile(file.get(), buffer, want, &got, nullptr) || got == 0) break;
    bytes.append(buffer, got);
    left -= got;
  }
  return bytes;
}

}  // namespace

bool OpenVpnManager::WaitForHandshake(uint64_t session, uint64_t log_offset) {
  RoutedTunnel& t = tunnel_;
  const auto log = [&t](const std::string& line) { t.WriteNativeLog(line); };
  for (int attempt = 0; attempt < kOpenVpnHandshakeTries; ++attempt) {
    if (t.CancelledAt(session, "during handshake", /*native=*/true)) return false;
    // The end is seen before the last read, so that the read holds every
    // line the engine wrote: an engine that writes its cause and exits is
    // judged by that cause.
    const std::optional<DWORD> exit_code = t.engine_process.ExitCode();
    const bool ended = exit_code.has_value() || !t.engine_process.Running();
    const std::string tail = ReadLogFrom(t.log_path, log_offset);
    const OvpnLogRead read = ScanOvpnLog(tail, log_offset, ended);
    log_offset = read.next_offset;
    for (const std::string& line : read.lines) ::WriteNativeLog(t.engine.proc_tag, line);

    if (read.auth_failed) {
      log("auth failed " + std::string(kDash) + " bad credentials or revoked cert");
      FailAfterLaunch(kOpenVpnEndedEngineWaitMs);
      return false;
    }
    if (ended) {
      log("openvpn.exe exited early code=" + std::to_string(exit_code.value_or(0)) + " " + kDash +
          " see preceding openvpn.log lines for cause");
      FailAfterLaunch(0);
      return false;
    }
    if (read.success) return true;
    t.SleepUnlessCancelled(session, kOpenVpnHandshakePauseMs);
  }
  log(std::string("handshake timeout after 30s ") + kDash + " server unreachable or wrong key");
  FailAfterLaunch(kOpenVpnEndedEngineWaitMs);
  return false;
}
