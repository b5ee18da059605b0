/*
 * Holds the shared core of a routed manager. Construction copies ports and adapter settings from
 * the engine constants and builds the file paths. The session counter is a generation number:
 * advancing it wakes and cancels a worker whose pauses and checkpoints test it. Stop and Shutdown
 * first cancel and join the worker. They then undo the kill switch, routing or proxy, end the
 * processes and delete the configuration.
 */
#include "routed_tunnel.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "console_line.h"
#include "data_directory.h"
#include "kill_switch.h"
#include "naive_proxy_link.h"
#include "native_log.h"
#include "routes.h"
#include "dns.h"
#include "startup_cleanup.h"
#include "status_event.h"
#include "system_proxy.h"
#include "text_conversion.h"
#include "tun2socks.h"

namespace {

// Upper bounds on the wait after a terminate; the child is closed whether or not it exited in that
// time.
constexpr DWORD kEngineStopWaitMs = 2000;
constexpr DWORD kTun2socksStopWaitMs = 1000;

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(Utf8ToWide(utf8));
}

}  // namespace

void TerminateAndClose(ChildProcess& process, DWORD wait_ms) {
  if (!process) return;
  process.Terminate(0);
  if (wait_ms > 0) process.Wait(wait_ms);
  // Leaves the object empty, so later `if (process)` tests read false.
  process = ChildProcess();
}

void RoutedTunnel::Construct() {
  socks_port = engine.socks_port;
  http_port = engine.http_port;
  stats_port = engine.stats_port;
  adapter_name = engine.adapter_name;
  tun_ip = engine.tun_ip;
  tun_gateway = engine.tun_gateway;
  tun_mask = engine.tun_mask;

  exe_dir = ExecutableFolder();
  engine_exe = exe_dir + "\\" + engine.engine_file;
  tun2socks_exe = exe_dir + "\\tun2socks.exe";
  wintun_dll = exe_dir + "\\wintun.dll";

  data_dir = GetDataDirectory() + "\\" + engine.channel_word;
  config_path = data_dir + "\\" + engine.config_file;
  // Only OpenVPN gets a log path; other engines keep log_path empty.
  if (engine.kind == RoutedEngineKind::kOpenVpn) log_path = data_dir + "\\openvpn.log";

  // Name resolution needs Winsock; it stays up for the process's life.
  WSADATA wsa_data;
  WSAStartup(MAKEWORD(2, 2), &wsa_data);

  tun_available = IsTunAvailable();
  Log(std::string("initialized, TUN ") + (tun_available ? "available" : "not available"));
}

RoutedTunnel::~RoutedTunnel() {
  Shutdown();
  event_channel.reset();
  method_channel.reset();
}

void RoutedTunnel::Shutdown() {
  // The worker is joined first: one that passes its last checkpoint while
  // the window closes still comes up, and its connection must be stopped.
  {
    std::lock_guard<std::mutex> lock(start_mutex);
    // Advancing first ends the worker's pauses and checkpoints early, so the join does not sit out
    // its whole sequence.
    if (start_thread.joinable()) {
      AdvanceSession();
      start_thread.join();
    }
  }
  if (connected) Stop();
  if (status_thread.joinable()) {
    StopStatusTimer();
    status_thread.join();
  }
  // An engine a cancelled worker left running would outlive the program.
  if (EndLeftoverProcesses()) DeleteConfigFile();
}

void RoutedTunnel::Log(const std::string& message) const {
  WriteConsoleLine(stdout, engine.console_prefix + message);
}

void RoutedTunnel::LogError(const std::string& message) const {
  WriteConsoleLine(stderr, engine.console_prefix + message);
}

void RoutedTunnel::WriteNativeLog(const std::string& message) const {
  // An empty tag (Hysteria2) routes native lines to standard output with the console prefix.
  if (engine.native_tag[0] == '\0') {
    Log(message);
    return;
  }
  ::WriteNativeLog(engine.native_tag, message);
}

uint64_t RoutedTunnel::AdvanceSession() {
  // Incremented and notified under the pauses' own lock: a worker between
  // its test and its wait cannot miss the wake-up.
  std::lock_guard<std::mutex> wake_lock(session_mutex);
  // Pre-increment, so the first generation handed out is 1; a worker compares its captured value
  // with session_counter.
  const uint64_t session = ++session_counter;
  session_wake.notify_all();
  return session;
}

uint64_t RoutedTunnel::BeginSession() {
  std::lock_guard<std::mutex> lock(start_mutex);
  const uint64_t session = AdvanceSession();
  // Joined while start_mutex is held, so a concurrent Shutdown or BeginSession waits until the old
  // worker is gone.
  if (start_thread.joinable()) start_thread.join();
  return session;
}

bool RoutedTunnel::SleepUnlessCancelled(uint64_t session, int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(session_mutex);
  // wait_for returns the predicate, which is true when cancelled; the negation turns a full sleep
  // into true.
  return !session_wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [&] { return !IsCurrentSession(session); });
}

bool RoutedTunnel::WaitStartupCleanupUnlessCancelled(uint64_t session, int32_t milliseconds) {
  // The gate has a signal of its own, so the wait goes in short slices,
  // each ended early by a new generation.
  constexpr int32_t kSliceMs = 50;
  // Example for 120 ms: slices of 50, 50 and 20; waited then reaches 150, and the loop returns
  // true if the session is still current.
  for (int32_t waited = 0;; waited += kSliceMs) {
    if (!IsCurrentSession(session)) return false;
    if (waited >= milliseconds) return true;
    // A finished cleanup ends the wait at once, but still reports false if the generation moved
    // during the slice.
    if (WaitStartupCleanup(std::min(kSliceMs, milliseconds - waited))) return IsCurrentSession(session);
  }
}

std::function<bool()> RoutedTunnel::CancelledTest(uint64_t session) const {
  return [this, session] { return !IsCurrentSession(session); };
}

bool RoutedTunnel::PrepareDataDirAndFindEngine() const {
  std::filesystem::create_directories(FsPath(data_dir));
  return std::filesystem::exists(FsPath(engine_exe));
}

void RoutedTunnel::ResetTrafficCounters() {
  traffic = TrafficCounters();
  // In TUN mode the adapter's current octets become the previous readings, so later deltas start
  // from this point instead of from zero.
  if (tun_running) {
    int64_t out = 0;
    int64_t in = 0;
    if (GetTunInterfaceCounters(out, in)) {
      traffic.last_if_out = out;
      traffic.last_if_in = in;
    }
  }
}

bool RoutedTunnel::EndLeftoverProcesses() {
  bool ended = false;
  if (engine_process) {
    TerminateAndClose(engine_process, kEngineStopWaitMs);
    // Only the record is cleared; the pipe is owned and closed by its reader thread.
    engine_output = nullptr;
    Log("ended the engine a cancelled start left running");
    ended = true;
  }
  if (tun2socks_process) {
    TerminateAndClose(tun2socks_process, kTun2socksStopWaitMs);
    Log("ended the tun2socks a cancelled start left running");
    ended = true;
  }
  return ended;
}

void RoutedTunnel::DeleteConfigFile() {
  std::error_code ignored;
  // The NaiveProxy worker sets this path; when it is empty, no file was written and nothing is
  // removed.
  if (engine.kind == RoutedEngineKind::kNaiveProxy) {
    if (!naive_config_path.empty()) std::filesystem::remove(FsPath(naive_config_path), ignored);
    naive_config_path.clear();
    return;
  }
  std::filesystem::remove(FsPath(config_path), ignored);
}

void RoutedTunnel::DeleteLeftoverConfigFile() const {
  std::error_code ignored;
  // The NaiveProxy worker names its file itself, beside the others.
  const std::string path = engine.kind == RoutedEngineKind::kNaiveProxy
                               ? data_dir + "\\" + kNaiveConfigFileName
                               : config_path;
  std::filesystem::remove(FsPath(path), ignored);
}

void RoutedTunnel::Stop() {
  const bool console_only = engine.native_tag[0] == '\0';
  if (console_only) {
    Log("stopping...");
  } else {
    WriteNativeLog("Stop() requested");
  }
  try {
    BeginSession();
    // Cancels and joins any worker first, so nothing races the flags and processes handled below.
    connected = false;
    StopStatusTimer();
    if (kill_switch_active) DisableKillSwitch(*this);
    // Engines that don't route their own traffic only drop the TUN flag here.
    if (engine.routes_own_traffic) {
      if (tun_running) {
        TeardownRouting(*this);
        RestoreTunDns(*this);
        tun_running = false;
      } else {
        DisableSystemProxy();
      }
    } else {
      tun_running = false;
    }
    if (engine_process) {
      TerminateAndClose(engine_process, kEngineStopWaitMs);
      engine_output = nullptr;
      Log("process terminated");
    }
    if (tun2socks_process) {
      TerminateAndClose(tun2socks_process, kTun2socksStopWaitMs);
      Log("tun2socks terminated");
    }
    FlushDnsCache();
    DeleteConfigFile();
    // OpenVPN's tun_ip goes back to the engine constant for the next connection.
    if (engine.kind == RoutedEngineKind::kOpenVpn) tun_ip = engine.tun_ip;
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
    // StopStatusTimer only signalled the thread; this waits for it to end after the DISCONNECTED
    // event.
    if (status_thread.joinable()) status_thread.join();
    if (console_only) {
      Log("stopped");
    } else {
      WriteNativeLog("Stop() complete");
    }
  } catch (const std::exception& error) {
    if (console_only) {
      LogError(std::string("stop error: ") + error.what());
    } else {
      WriteNativeLog(std::string("Stop() exception: ") + error.what());
    }
    // Part of the teardown may be left undone, but the flag and the UI still go to disconnected.
    connected = false;
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
  } catch (...) {
    connected = false;
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
  }
}
