// The start worker: takes down whatever tunnel is installed, writes the
// tunnel file, installs the service and waits for the interface.
#include <windows.h>

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "status_event.h"
#include "text_conversion.h"
#include "unique_handle.h"
#include "wireguard_manager.h"
#include "wireguard_pauses.h"

namespace {


// The tunnel file, written byte for byte; false when it cannot be opened.
bool WriteTunnelFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates any earlier file, so no bytes of an older configuration remain.
  UniqueHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                   &written, nullptr) ||
        written == 0) {
      // A failed write after the file was opened is thrown, not returned, and StartAsync turns it
      // into a failed start.
      throw std::runtime_error("write to " + path + " failed (error " +
                               std::to_string(GetLastError()) + ")");
    }
    done += written;
  }
  return true;
}

}  // namespace

// Every exception from the start is caught here, because one escaping the thread function would
// call std::terminate.
void WireGuardManager::StartAsync(int64_t generation, const std::string& config) {
  try {
    RunStart(generation, config);
  } catch (const std::exception& error) {
    FailStart(generation, std::string("exception in async start: ") + error.what());
  } catch (...) {
    FailStart(generation, "exception in async start: unknown");
  }
}

// A failure with an empty `line` has already been logged by the caller.
void WireGuardManager::FailStart(int64_t generation, const std::string& line) {
  if (!line.empty()) WireGuardLog(line);
  std::lock_guard<std::mutex> state(state_mutex_);
  // A start or stop that replaced this one owns "connecting" and the events.
  if (!IsCurrent(generation)) return;
  connecting_ = false;
  SendDisconnected();
}

// Under state_mutex_, so a Stop or Start that raises the generation either comes before this check
// or sees the new state.
bool WireGuardManager::DeclareConnected(int64_t generation) {
  std::lock_guard<std::mutex> state(state_mutex_);
  if (!IsCurrent(generation)) return false;
  connected_ = true;
  connecting_ = false;
  connected_at_ = std::chrono::steady_clock::now();
  total_up_ = total_down_ = last_tx_ = last_rx_ = 0;
  return true;
}

void WireGuardManager::RunStart(int64_t generation, const std::string& config) {
  // The monitor is stopped and connected_ cleared before the uninstall, so the old monitor does
  // not report the vanishing interface as a "DISCONNECTED" of its own.
  StopMonitor();
  connected_ = false;
  tools_.UninstallTunnelService();
  tools_.WaitForServiceRemoval(kWireGuardRemovalLimitMs);
  // The teardown can take up to kWireGuardRemovalLimitMs. A start or stop made meanwhile owns the
  // state, so this worker leaves quietly.
  if (!IsCurrent(generation)) {
    WireGuardLog("[ASYNC] cancelled after teardown");
    return;
  }
  if (!std::filesystem::exists(std::filesystem::path(Utf8ToWide(paths_.amneziawg_exe)))) {
    FailStart(generation, "amneziawg.exe not found at " + paths_.amneziawg_exe +
                              " \xE2\x80\x94 aborting");
    return;
  }
  std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(paths_.data_dir)));
  if (!WriteTunnelFile(paths_.conf_path, config)) {
    FailStart(generation, "failed to write " + paths_.conf_path);
    return;
  }
  WireGuardLog("config written to " + paths_.conf_path);

  if (!tools_.InstallTunnelService(paths_.conf_path)) {
    WireGuardLog("installtunnelservice FAILED \xE2\x80\x94 tunnel not started");
    // Removes whatever the failed install left behind.
    tools_.UninstallTunnelService();
    FailStart(generation, {});
    return;
  }

  bool up = false;
  // Checks the generation before each try, so a stop ends the wait within one 500 ms pause.
  for (int attempt = 0; attempt < kWireGuardHandshakeAttempts; ++attempt) {
    if (!IsCurrent(generation)) {
      WireGuardLog("[ASYNC] cancelled during handshake wait");
      return;
    }
    if (tools_.IsInterfaceUp()) {
      up = true;
      break;
    }
    Sleep(kWireGuardHandshakePauseMs);
  }
  // The last try can come just before a replacement.
  if (!IsCurrent(generation)) return;

  if (!up) {
    WireGuardLog("interface never came up (15s) \xE2\x80\x94 server unreachable or bad key");
    tools_.UninstallTunnelService();
    FailStart(generation, {});
    return;
  }
  if (!DeclareConnected(generation)) return;
  // Read after DeclareConnected zeroed the baselines, so the first tick's speed counts only bytes
  // moved after connecting.
  tools_.QueryTransfer(last_tx_, last_rx_);
  StartStatusMonitor();
  // Passes SendStatus's guard because connected_ is already true.
  SendStatus(kStatusConnected, kElapsedZero, 0, 0, 0, 0);
  WireGuardLog("CONNECTED \xE2\x80\x94 tunnel '" + paths_.tunnel_name + "' up");
}
