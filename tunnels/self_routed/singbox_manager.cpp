/*
 * Runs the engine as a child process behind a Flutter method channel and reports status on an
 * event channel. Start writes the config file, launches the engine and starts two threads: a
 * reader on its output and a monitor tagged with the current session generation. Teardown
 * increments session_counter, joins the monitor, ends the process and then stops and joins the
 * reader. Start, Stop and the destructor all go through Teardown. SendStatus makes its decision
 * under the event sink's lock, so a CONNECTED tick cannot follow a disconnect.
 */
#include "singbox_manager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "channel_args.h"
#include "console_line.h"
#include "data_directory.h"
#include "privilege.h"
#include "singbox_pauses.h"
#include "status_event.h"
#include "text_conversion.h"

namespace {

// The bool under `key`; `fallback` when it is missing or holds another type.
bool BoolArg(const flutter::EncodableMap& args, const char* key, bool fallback) {
  // The key is matched as an EncodableValue string.
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return fallback;
  const bool* value = std::get_if<bool>(&it->second);
  return value != nullptr ? *value : fallback;
}

void Out(const std::string& line) { WriteConsoleLine(stdout, "KELVOR sing-box: " + line); }
void Err(const std::string& line) { WriteConsoleLine(stderr, "KELVOR sing-box: " + line); }

}  // namespace

// Delegates to the messenger constructor.
SingBoxManager::SingBoxManager(flutter::FlutterEngine* engine) : SingBoxManager(engine->messenger()) {}

SingBoxManager::SingBoxManager(flutter::BinaryMessenger* messenger)
    : method_channel(messenger, TunnelMethodChannelName("singbox"), this),
      event_channel(messenger, TunnelEventChannelName("singbox")) {
  // exe_dir is set first because GetDataDirectory falls back to it; the config path then lies
  // inside data_dir.
  exe_dir = ExecutableFolder();
  engine_exe = exe_dir + "\\sing-box.exe";
  data_dir = GetDataDirectory() + "\\singbox";
  config_path = data_dir + "\\config.json";
  Out("initialized (exe=" + engine_exe + ")");
}

SingBoxManager::~SingBoxManager() {
  // Teardown ends the engine before its config file is removed.
  Teardown();
  DeleteConfig();
  // The channels then go in member order: the event channel with its sink
  // first, the method channel last.
}

void SingBoxManager::HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method_name();
  // Any exception from a branch becomes a singbox_error reply, so a throwing branch still answers
  // the call.
  try {
    if (method == "init") {
      result->Success(flutter::EncodableValue(true));
    } else if (method == "start") {
      const auto* args = std::get_if<flutter::EncodableMap>(call.arguments());
      if (args == nullptr) {
        result->Error("bad_args", "start requires a map argument");
        return;
      }
      Start(*args);
      result->Success();
    } else if (method == "stop") {
      Stop();
      result->Success();
    } else if (method == "status") {
      result->Success(flutter::EncodableValue(std::string(connected ? "CONNECTED" : "DISCONNECTED")));
    } else if (method == "dumpLogs") {
      std::string copy;
      {
        std::lock_guard<std::mutex> lock(log_mutex);
        // The log is copied under log_mutex, and the reply is sent after the lock is released.
        copy = log_text;
      }
      result->Success(flutter::EncodableValue(copy.empty() ? std::string("(no logs)") : copy));
    } else {
      result->NotImplemented();
    }
  } catch (const std::exception& error) {
    result->Error("singbox_error", error.what());
  }
}

void SingBoxManager::Start(const flutter::EncodableMap& args) {
  const std::string config = GetStringArg(args, "config");
  std::string name = GetStringArg(args, "name");
  // The name is used only in the start log line below.
  if (name.empty()) name = "KELVOR";
  const bool kill_switch = BoolArg(args, "killSwitchEnabled", false);

  // An empty config reports DISCONNECTED and leaves any running session untouched, because
  // Teardown comes after this check.
  if (config.empty()) {
    Err("empty config");
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
    return;
  }
  Teardown();
  // The monitor receives the generation read after Teardown's increment, and the next Teardown's
  // increment makes session_counter differ from it.
  const uint64_t generation = session_counter.load();

  if (!IsRunningAsAdmin()) Err("NOT elevated \xE2\x80\x94 TUN will fail");
  if (kill_switch) Out("killSwitch requested (firewall lock TODO)");
  if (!WriteConfig(config)) {
    // Half a file may hold the credentials too.
    DeleteConfig();
    Err("failed to write config");
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
    return;
  }
  if (!LaunchProcess()) {
    // Without an engine, the config file is removed as well, just as after a failed write.
    DeleteConfig();
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
    return;
  }
  // The reader receives raw handles. Teardown resets their owners only after joining the reader,
  // so the handles stay valid while it runs.
  reader_thread = std::thread(&SingBoxManager::ReadProcessOutput, this, engine_output.get(), reader_stop.get());
  monitor_thread = std::thread(&SingBoxManager::MonitorProcess, this, generation);
  Out("start dispatched (" + name + ", cfg " + std::to_string(config.size()) + " bytes)");
}

void SingBoxManager::Stop() {
  try {
    Out("stopping...");
    Teardown();
    DeleteConfig();
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
    Out("stopped");
  } catch (const std::exception& error) {
    Err(std::string("stop error: ") + error.what());
    connected = false;
    SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
  }
}

void SingBoxManager::Teardown() {
  // Incrementing first makes a running monitor see its generation as stale before it is joined.
  ++session_counter;
  // These are cleared before the join, so CONNECTED stops being reported while the monitor
  // finishes.
  ticking = false;
  connected = false;
  if (monitor_thread.joinable()) monitor_thread.join();
  // A monitor that passed its generation test just before the bump may have
  // set them again.
  ticking = false;
  connected = false;
  // The engine is ended with exit code 0 and given up to kSingBoxExitWaitMs to exit. Assigning an
  // empty ChildProcess then releases it.
  if (engine_process) {
    engine_process.Terminate(0);
    engine_process.Wait(kSingBoxExitWaitMs);
    engine_process = ChildProcess();
  }
  // The reader ends when the pipe breaks; with a descendant of the engine
  // still holding the write end it would not, so it is told to finish.
  if (reader_stop) SetEvent(reader_stop.get());
  if (reader_thread.joinable()) reader_thread.join();
  // The handles are reset only now, once no thread reads through them.
  engine_output.reset();
  reader_stop.reset();
}

void SingBoxManager::SendStatus(const std::string& status, const std::string& duration, int64_t total_up,
                                int64_t total_down, int64_t up_speed, int64_t down_speed) {
  event_channel.slot().WithSink([&](EventSinkSlot::Sink* sink) {
    // Decided under the sink's lock, so a tick cannot follow a teardown's
    // "DISCONNECTED".
    if (status == kStatusConnected && !connected) return;
    // Without a listener, the event is dropped.
    if (sink == nullptr) return;
    try {
      sink->Success(StatusEvent(status, duration, total_up, total_down, up_speed, down_speed));
    } catch (const std::exception&) {
      // A listener that cannot take the event loses it.
    }
  });
}

bool SingBoxManager::WriteConfig(const std::string& config) {
  try {
    std::error_code error;
    // create_directories reports an existing folder as no error, so only a real failure stops the
    // write here.
    std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(data_dir)), error);
    if (error) return false;
    // CREATE_ALWAYS truncates an old config, and the broad share mode lets other openers,
    // including deleters, proceed while it is written.
    UniqueHandle file(CreateFileW(Utf8ToWide(config_path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    size_t written_total = 0;
    while (written_total < config.size()) {
      DWORD written = 0;
      // The config is written in pieces of at most 1 << 20 bytes, so each length fits WriteFile's
      // DWORD; a 2.5 MiB config takes three writes.
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(config.size() - written_total, 1 << 20));
      // A zero-byte write counts as a failure, so the loop cannot spin.
      if (!WriteFile(file.get(), config.data() + written_total, piece, &written, nullptr) || written == 0) {
        return false;
      }
      written_total += written;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string SingBoxManager::GetDataDirectory() const {
  // The data folder goes under the per-user local app data folder when it is known, otherwise
  // under a data folder beside the executable.
  if (const std::optional<std::wstring> local = LocalAppDataFolder()) return WideToUtf8(*local) + "\\KELVOR";
  return exe_dir + "\\data";
}

// The result of DeleteFileW is ignored, so a missing file is not an error.
void SingBoxManager::DeleteConfig() const { DeleteFileW(Utf8ToWide(config_path).c_str()); }
