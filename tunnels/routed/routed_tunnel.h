// The object the three routed managers (Hysteria2, NaiveProxy, OpenVPN) are
// made of. Each manager holds one RoutedTunnel built from its engine's
// constants and adds only its own steps; the effects (TUN mode, routes, DNS,
// kill switch, system proxy, orphans) are free functions that work on it.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTED_TUNNEL_H_
#define KELVOR_TUNNELS_ROUTED_ROUTED_TUNNEL_H_

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>

#include "channel_handlers.h"
#include "child_process.h"
#include "process_output_reader.h"
#include "start_request.h"
#include "traffic_rules.h"

enum class RoutedEngineKind { kHysteria2, kNaiveProxy, kOpenVpn };

// What tells the three managers apart. One static instance per engine,
// defined beside its manager (kHysteria2Engine, kNaiveProxyEngine,
// kOpenVpnEngine).
struct RoutedEngine {
  RoutedEngineKind kind;
  const char* channel_word;    // channel suffix and data subfolder: "hysteria2"
  const char* class_name;      // "Hysteria2Manager", for the catch-all error
  const char* engine_file;     // "hysteria2.exe"
  const char* config_file;     // "config.yaml" / "session.ovpn"
  const char* console_prefix;  // "KELVOR Hysteria2: "
  int32_t socks_port;
  int32_t http_port;
  int32_t stats_port;
  const char* adapter_name;
  const char* tun_ip;
  const char* tun_gateway;
  const char* tun_mask;
  const char* kill_switch_prefix;  // "KELVOR_HY2_KS_"
  // Native-log tags; "" where the engine writes only to the console
  // (Hysteria2 has none at all).
  const char* native_tag;     // own lines: "NaiveProxy/native"
  const char* proc_tag;       // engine output: "NaiveProxy/proc"
  const char* output_tag;     // tun2socks output (NaiveProxy) or engine stdout (OpenVPN)
  bool init_answers_true;     // "init" answers true, else no value
  bool short_path_data_root;  // OpenVPN keeps its data root ASCII for openvpn.exe
  const char* tun2socks_loglevel;   // "silent" / "info"; "" where unused
  int32_t adapter_wait_ms;          // WaitForTunInterface time-out
  bool adapter_alias_exact;         // the counters' row must carry the exact alias
  bool routes_own_traffic;          // tun2socks, routes, DNS or system proxy by us
  // The executables whose leftovers of an earlier run are ended at start-up.
  const char* orphan_names[2];
  // Calls of FetchTraffic by this engine's manager over the process's life;
  // only the first three log.
  mutable std::atomic<int32_t> fetch_traffic_calls{0};
};

// One routed manager's state. Members carry the names the managers' design
// gives them; the start worker, Stop and the effects read and write them.
// Touched across threads: the atomics. The rest is written on the platform
// thread while no worker runs, by the worker while it runs, or (the six
// traffic counters) by the status thread.
class RoutedTunnel {
 public:
  // Builds the object: constants, channels (calls go to `owner`'s
  // HandleMethodCall), paths, Winsock, TUN availability, the "initialized"
  // line. Creates nothing on disk and never fails on missing files.
  template <typename Owner>
  RoutedTunnel(const RoutedEngine& engine_constants, flutter::BinaryMessenger* messenger,
               Owner* owner)
      : engine(engine_constants) {
    method_channel = std::make_unique<OwnedMethodChannel>(
        messenger, TunnelMethodChannelName(engine.channel_word), owner);
    event_channel = std::make_unique<OwnedEventChannel>(
        messenger, TunnelEventChannelName(engine.channel_word));
    Construct();
  }

  // Shutdown, then the channels go.
  ~RoutedTunnel();

  // What a manager's destruction does while the manager still stands:
  // cancels and joins a running worker, stops a live connection
  // ("DISCONNECTED"), joins the status thread and ends an engine a cancelled
  // worker left running. A second call does nothing.
  void Shutdown();

  RoutedTunnel(const RoutedTunnel&) = delete;
  RoutedTunnel& operator=(const RoutedTunnel&) = delete;

  // ---- console and native log ----
  // Standard output / standard error, with the console prefix.
  void Log(const std::string& message) const;
  void LogError(const std::string& message) const;
  // The engine's own native-log tag; the console for Hysteria2.
  void WriteNativeLog(const std::string& message) const;

  // ---- probes (one file each) ----
  // "ipconfig /flushdns", then "<prefix>DNS cache flushed" whatever it did.
  void FlushDnsCache() const;
  // Local application data + "\KELVOR", or exe_dir + "\data" when the
  // folder lookup fails. Creates nothing.
  std::string GetDataDirectory() const;
  // wintun.dll and tun2socks.exe beside the executable, and (Hysteria2,
  // NaiveProxy) not an x64 process emulated on ARM64.
  bool IsTunAvailable() const;

  // ---- status events and the status thread ----
  // Sends one status event under the sink's lock. A "CONNECTED" while not
  // connected is dropped silently; without a listener the drop is logged.
  void SendStatus(const std::string& status, const std::string& duration, int64_t total_up,
                  int64_t total_down, int64_t up_speed, int64_t down_speed);
  void StartStatusTimer();
  static void StatusTimerLoop(RoutedTunnel* manager);
  // Clears timer_running and wakes the status thread from its pause; the
  // caller joins status_thread when it must know the thread has ended.
  void StopStatusTimer();

  // ---- traffic sources ----
  // Totals from the engine's traffic API on stats_port; false when the
  // request fails (tx and rx untouched).
  bool FetchTraffic(int64_t& tx, int64_t& rx) const;
  // OutOctets and InOctets of the adapter; false without a matching row.
  bool GetTunInterfaceCounters(int64_t& out_octets, int64_t& in_octets) const;

  // ---- generation protocol ----
  // Increments session_counter and joins start_thread, under start_mutex.
  // Returns the new generation.
  uint64_t BeginSession();
  // Increments session_counter under session_mutex and wakes every pause of
  // a worker; the caller holds start_mutex.
  uint64_t AdvanceSession();
  bool IsCurrentSession(uint64_t session) const { return session == session_counter.load(); }

  // Pauses a worker; returns early, false, once `session` is no longer the
  // current generation.
  bool SleepUnlessCancelled(uint64_t session, int32_t milliseconds);
  // Waits up to `milliseconds` for the start-up cleanup, as a worker must
  // before it launches or touches the firewall; returns early, false, once
  // `session` is no longer current, so that a newer start, a stop or the
  // window's close is not held up by the wait.
  bool WaitStartupCleanupUnlessCancelled(uint64_t session, int32_t milliseconds);
  // A test for the effects that a worker runs between its checkpoints
  // (routing, DNS, the adapter wait): true once `session` is not current.
  std::function<bool()> CancelledTest(uint64_t session) const;

  // ---- shared steps of the managers ----
  // Creates data_dir with its parents and tells whether engine_exe exists;
  // throws a file-system error when either cannot be done.
  bool PrepareDataDirAndFindEngine() const;
  // The six traffic counters back to zero, and the adapter's readings as the
  // baseline in TUN mode. Called as a connection comes up.
  void ResetTrafficCounters();
  // Ends the engine and tun2socks this object still holds (a worker
  // cancelled after its launch leaves its engine behind). True when there
  // was one.
  bool EndLeftoverProcesses();
  // Deletes the engine configuration the worker wrote (NaiveProxy: the file
  // at naive_config_path, which is then emptied). A failure is ignored.
  void DeleteConfigFile();
  // Deletes the configuration an earlier run may have left when it ended
  // without its stop (a crash): nothing reads it any more, and it holds the
  // server's credentials. Start-up cleanup thread.
  void DeleteLeftoverConfigFile() const;
  // Stop of all three managers: cancel the worker, undo kill switch, routes
  // and DNS or the system proxy, end the processes, delete the
  // configuration, send "DISCONNECTED". Never throws.
  void Stop();

  // ---- start (Hysteria2 and NaiveProxy) and the worker's shared steps ----
  using StartWorker = std::function<void(StartRequest& request)>;
  // On the platform thread: "CONNECTING", the arguments, a DNS flush, the
  // server's address from `resolve`, a new generation (the previous worker
  // joined), the new settings, then `worker` on start_thread with the
  // request. Throws when the thread cannot be created.
  void StartRouted(const flutter::EncodableMap& args,
                   const std::function<std::string(const std::string& url)>& resolve,
                   StartWorker worker);
  // The start of an engine whose worker this build does not have:
  // "CONNECTING", a log line saying so, "DISCONNECTED".
  void StartUnavailable();
  // The worker's teardown of a live connection: status thread, TUN mode or
  // system proxy, the engine, then `connected` and a 300 ms pause. The kill
  // switch stays. False when there was nothing to tear down.
  bool TeardownPreviousConnection();
  // StopTUN in TUN mode, else DisableSystemProxy.
  void UndoTunOrProxy();
  // `connected`, the connection's start time and counters, the status
  // thread and the first "CONNECTED".
  void ConnectUp();
  // The "DISCONNECTED" of a failed start.
  void SendDisconnected();

  // What a worker has applied so far, so that its failure can undo it.
  struct WorkerProgress {
    bool config_written = false;
    bool engine_launched = false;
    bool tun_or_proxy = false;
    bool kill_switch = false;  // enabled by this worker
    bool timer_started = false;
  };
  // A worker failed with an exception: undo what `progress` says, clear
  // `connected`, and send "DISCONNECTED".
  void UndoFailedStart(const WorkerProgress& progress);

  // Runs a worker's `steps`; an exception they throw is handed to `report`
  // (its text, "unknown" for a non-standard one) and undone with
  // UndoFailedStart. Never throws.
  void RunWorker(const std::function<void(WorkerProgress& progress)>& steps,
                 const std::function<void(const std::string& what)>& report);
  // A checkpoint: false while `session` is the current generation; else
  // "[ASYNC] cancelled " + `checkpoint` on the console (or, `native`, in the
  // native log) and true.
  bool CancelledAt(uint64_t session, const char* checkpoint, bool native = false) const;
  // What comes before a launch: the teardown of a live connection (false
  // when the worker is cancelled after it), then server_ip = `server_address`
  // when one is given (OpenVPN's Start stores its own: its teardown has no
  // routes naming the old server), the start-up cleanup waited for (false
  // when cancelled in the wait), leftover processes ended, a DNS flush.
  bool PrepareLaunch(uint64_t session, const std::optional<std::string>& server_address);
  // The checkpoint "after CreateProcess": when cancelled the new engine is
  // ended, the configuration deleted and false returned. Otherwise the
  // engine is kept in engine_process and its output read on a detached
  // thread by `write_line`.
  bool AdoptEngine(uint64_t session, LaunchedChild child, OutputLineWriter write_line,
                   WorkerProgress& progress);
  // The launch pause, then up to 15 probes of socks_port. An engine found
  // gone is closed (engine_process cleared) and its exit code returned.
  struct EngineWait {
    enum class Outcome { kListening, kNotVerified, kExitedEarly, kCrashed, kCancelled };
    Outcome outcome = Outcome::kCancelled;
    DWORD exit_code = 0;
  };
  EngineWait AwaitEngine(uint64_t session, bool native_mid_wait_line);
  // excluded_routes from the request, and their count on the console.
  void AdoptExcludedRoutes(const StartRequest& request);
  // The kill switch as a start worker applies it, `progress` told first
  // whether this worker is the one that enables it. False when cancelled in
  // its wait for the start-up cleanup: nothing of it was applied.
  bool EnableKillSwitchForStart(uint64_t session, WorkerProgress& progress);
  // After TUN mode or the system proxy: the checkpoint, then the kill switch
  // in TUN mode. False when cancelled at either, TUN mode or the proxy
  // undone.
  bool SettleTrafficCapture(uint64_t session, WorkerProgress& progress);

  // "ERROR" answer text of a non-standard exception.
  std::string CatchAllErrorText() const { return std::string("Unknown error in ") + engine.class_name; }

  // ---- members ----
  const RoutedEngine& engine;

  std::unique_ptr<OwnedMethodChannel> method_channel;
  // Holds event_sink and sink_mutex: the channel's slot.
  std::unique_ptr<OwnedEventChannel> event_channel;

  std::atomic<bool> connected{false};
  std::atomic<bool> timer_running{false};
  std::atomic<bool> tun_running{false};
  std::thread status_thread;
  // The status thread's pause between ticks ends early when it is stopped.
  std::mutex timer_mutex;
  std::condition_variable timer_wake;
  std::atomic<uint64_t> session_counter{0};
  std::thread start_thread;
  std::mutex start_mutex;
  // Wakes a worker's pauses when the generation moves on.
  std::mutex session_mutex;
  std::condition_variable session_wake;

  int64_t connected_at = 0;  // steady-clock nanoseconds
  // total_up, total_down and the previous readings last_api_tx, last_api_rx,
  // last_if_out, last_if_in.
  TrafficCounters traffic;

  // Empty (no process) or the running child; see TerminateAndClose.
  ChildProcess engine_process;
  ChildProcess tun2socks_process;  // OpenVPN never sets it
  // Read end of the engine's output pipe, owned and closed by its reader
  // thread; kept only as a record, never read or closed here.
  HANDLE engine_output = nullptr;

  std::string exe_dir;
  std::string engine_exe;
  std::string tun2socks_exe;
  std::string wintun_dll;
  std::string config_path;
  std::string naive_config_path;  // NaiveProxy only; empty until its worker sets it
  std::string log_path;           // OpenVPN only
  std::string data_dir;

  int32_t socks_port = 0;
  int32_t http_port = 0;
  int32_t stats_port = 0;
  std::string adapter_name;
  std::string tun_ip;
  std::string tun_gateway;
  std::string tun_mask;
  std::string tun_dns = "1.1.1.1";
  std::string server_ip;
  std::vector<std::string> excluded_routes;

  bool tun_available = false;
  // Read by the start-up cleanup thread while the platform thread and the
  // worker write them.
  std::atomic<bool> kill_switch_enabled{false};
  std::atomic<bool> kill_switch_active{false};

 private:
  void Construct();
};

// Terminates `process` (exit code 0), waits up to `wait_ms` for it (0: no
// wait) and closes it, leaving it empty. Nothing happens when it is empty.
void TerminateAndClose(ChildProcess& process, DWORD wait_ms);

#endif  // KELVOR_TUNNELS_ROUTED_ROUTED_TUNNEL_H_
