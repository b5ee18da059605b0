#include "engine.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine_paths.h"
#include "text.h"

namespace {

using kelvor::engine::DriverLink;
namespace wire = kelvor::wire;

// How long engine creation keeps trying to reach a driver that was named.
constexpr auto kDriverPatience = std::chrono::seconds(5);

std::mutex g_live_mutex;
// Kept in creation order, so back() is the newest engine that ReportFromOutside uses.
std::vector<FlutterDesktopEngine*> g_live_engines;

std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // On failure the folder is empty, and ResolveAgainst then returns the given paths unchanged,
    // which Win32 resolves against the current directory.
    if (length == 0) return std::wstring();
    // A length equal to the buffer size means the name was cut off, so the buffer doubles (260,
    // 520, ...) and the call is retried.
    if (length < path.size()) {
      path.resize(length);
      return kelvor::engine::FolderOf(path);
    }
    path.resize(path.size() * 2);
  }
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Utf8OrEmpty(const wchar_t* text) {
  return text == nullptr ? std::string() : kelvor::engine::WideToUtf8(text);
}

std::string EnvironmentUtf8(const wchar_t* name) {
  // The size asked for with a null buffer includes the terminating NUL; the second call returns
  // the length without it, so the resize drops it. An unset variable gives an empty string and so
  // no driver.
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length);
  return kelvor::engine::WideToUtf8(value);
}

}  // namespace

std::unique_ptr<FlutterDesktopEngine> FlutterDesktopEngine::Create(
    const FlutterDesktopEngineProperties& properties) {
  if (properties.assets_path == nullptr || properties.icu_data_path == nullptr) return nullptr;
  const std::wstring folder = ExecutableFolder();
  if (!IsFolder(kelvor::engine::ResolveAgainst(folder, properties.assets_path)) ||
      !IsFile(kelvor::engine::ResolveAgainst(folder, properties.icu_data_path))) {
    return nullptr;
  }

  std::unique_ptr<FlutterDesktopEngine> engine(new FlutterDesktopEngine());
  if (!engine->queue_.ok()) return nullptr;
  engine->messenger_ = new FlutterDesktopMessenger();
  engine->messenger_->engine = engine.get();

  // The paths as the runner gave them, so a test sees how the project was built.
  std::vector<std::string>& report = engine->project_report_;
  report.push_back(Utf8OrEmpty(properties.assets_path));
  report.push_back(Utf8OrEmpty(properties.icu_data_path));
  report.push_back(Utf8OrEmpty(properties.aot_library_path));
  // A null or empty entrypoint is reported as "main".
  const bool default_entrypoint =
      properties.dart_entrypoint == nullptr || properties.dart_entrypoint[0] == '\0';
  report.push_back(default_entrypoint ? "main" : properties.dart_entrypoint);
  for (int i = 0; i < properties.dart_entrypoint_argc; ++i) {
    // A null argv still yields argc empty strings; a zero or negative argc adds nothing.
    const char* argument =
        properties.dart_entrypoint_argv == nullptr ? nullptr : properties.dart_entrypoint_argv[i];
    report.push_back(argument == nullptr ? std::string() : argument);
  }

  // The driver is connected before the report, so "engine_created" reaches it. A missing or
  // refused driver still leaves a usable engine.
  engine->ConnectDriver();
  engine->Report("engine_created", engine->project_report_);
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live_engines.push_back(engine.get());
  }
  return engine;
}

void FlutterDesktopEngine::ConnectDriver() {
  const std::string address = EnvironmentUtf8(L"KELVOR_DRIVER_ADDRESS");
  if (!address.empty()) {
    if (std::optional<uint16_t> port = wire::ParseLoopbackAddress(address)) {
      link_ = DriverLink::Connect(*port, kDriverPatience);
      if (!link_) {
        std::fprintf(stderr, "flutter_windows: no driver answers at %s\n", address.c_str());
      }
    } else {
      std::fprintf(stderr,
                   "flutter_windows: driver address %s refused: only 127.0.0.1:<port> is allowed\n",
                   address.c_str());
    }
  }
  if (!link_) {
    // A blank view draws its first frame at once.
    frame_drawn_ = true;
    return;
  }
  // Hello is sent before the reader starts. The close handler posts FailPendingReplies, so reply
  // callbacks run on the main thread, not the reader.
  link_->Send(wire::HelloFrame(GetCurrentProcessId()));
  link_->Start([this](wire::Frame frame) { OnFrame(std::move(frame)); },
               [this] { queue_.Post([this] { FailPendingReplies(); }); });
}

FlutterDesktopEngine::~FlutterDesktopEngine() {
  // Plug-ins clean up while their channels still work. Indexing, because a
  // handler may still ask for a registrar.
  for (size_t i = 0;; ++i) {
    FlutterDesktopPluginRegistrar* registrar = nullptr;
    {
      std::lock_guard<std::mutex> lock(registrars_mutex_);
      if (i >= registrars_.size()) break;
      registrar = registrars_[i].get();
    }
    if (FlutterDesktopOnPluginRegistrarDestroyed handler =
            std::exchange(registrar->on_destroyed, nullptr)) {
      handler(registrar);
    }
  }
  if (messenger_ != nullptr) {
    // Taking the messenger mutex waits for a sender already inside; later senders find engine
    // null.
    std::lock_guard<std::recursive_mutex> lock(messenger_->mutex);
    messenger_->engine = nullptr;
  }
  // No message, reply or frame reaches a handler from here on.
  queue_.Close();
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live_engines.erase(std::remove(g_live_engines.begin(), g_live_engines.end(), this),
                         g_live_engines.end());
  }
  // This goes out because link_ still exists.
  Report("engine_destroyed");
  // Joins the reader before the queue it posts to goes away.
  link_.reset();
  if (messenger_ != nullptr) FlutterDesktopMessengerRelease(messenger_);
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngine::GetRegistrar(const char* plugin_name) {
  // A null name is treated as empty. A repeated name returns the existing registrar, but every
  // call is reported.
  const std::string name = plugin_name == nullptr ? std::string() : plugin_name;
  Report("registrar", {name});
  std::lock_guard<std::mutex> lock(registrars_mutex_);
  for (const auto& registrar : registrars_) {
    if (registrar->name == name) return registrar.get();
  }
  auto registrar = std::make_unique<FlutterDesktopPluginRegistrar>();
  registrar->engine = this;
  registrar->name = name;
  registrars_.push_back(std::move(registrar));
  return registrars_.back().get();
}

void FlutterDesktopEngine::SetNextFrameCallback(VoidCallback callback, void* user_data) {
  bool drawn = false;
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // The latest call replaces any earlier callback, and a null callback clears it. If the frame
    // is already drawn, FireNextFrame is posted; it takes the callback, so any extra posted run
    // finds none and returns.
    next_frame_ = NextFrame{callback, user_data};
    drawn = frame_drawn_;
  }
  if (drawn && callback != nullptr) queue_.Post([this] { FireNextFrame(); });
}

void FlutterDesktopEngine::Report(std::string event, std::vector<std::string> fields) {
  if (link_) link_->Send(wire::ReportFrame(std::move(event), std::move(fields)));
}

void FlutterDesktopEngine::ReportFromOutside(const char* event, const char* detail) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  // With no live engine the report is dropped.
  if (g_live_engines.empty()) return;
  g_live_engines.back()->Report(event == nullptr ? "plugin_called" : event,
                                {detail == nullptr ? std::string() : detail});
}

bool FlutterDesktopEngine::Send(const char* channel, const uint8_t* message, size_t size,
                                FlutterDesktopBinaryReply reply, void* user_data) {
  if (!link_) {
    // Nobody listens on the other side.
    if (reply != nullptr) queue_.Post([reply, user_data] { reply(nullptr, 0, user_data); });
    return true;
  }
  uint64_t reply_id = 0;
  if (reply != nullptr) {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // Ids start at 1, because 0 means no answer is wanted. The entry is stored before sending, so
    // a fast reply finds it.
    reply_id = next_reply_id_++;
    pending_[reply_id] = PendingReply{reply, user_data};
  }
  std::vector<uint8_t> data(message, message + (message == nullptr ? 0 : size));
  if (!link_->Send(wire::MessageFrame(reply_id, channel == nullptr ? "" : channel,
                                      std::move(data)))) {
    // On a failed send the entry is removed, so that callback never runs.
    if (reply_id != 0) {
      std::lock_guard<std::mutex> lock(pending_mutex_);
      pending_.erase(reply_id);
    }
    return false;
  }
  return true;
}

void FlutterDesktopEngine::SendResponse(uint64_t reply_id, const uint8_t* data, size_t size) {
  // Without a driver, or when the driver wants no answer, the response is dropped.
  if (!link_ || reply_id == 0) return;
  link_->Send(wire::ReplyFrame(reply_id, std::vector<uint8_t>(data, data + (data ? size : 0))));
}

void FlutterDesktopEngine::SetHandler(const char* channel, FlutterDesktopMessageCallback callback,
                                      void* user_data) {
  const std::string name = channel == nullptr ? std::string() : channel;
  // Reported under the lock, so the reports keep the order of the calls.
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  if (callback != nullptr) {
    handlers_[name] = Handler{callback, user_data};
    Report("set_handler", {name});
  } else {
    handlers_.erase(name);
    Report("clear_handler", {name});
  }
}

// Runs on the reader thread. Only the reply lookup happens here; all callbacks are posted to the
// main thread. Unknown frame types are ignored.
void FlutterDesktopEngine::OnFrame(wire::Frame frame) {
  switch (frame.type) {
    case wire::FrameType::kMessage:
      queue_.Post([this, frame = std::move(frame)] { DeliverMessage(frame); });
      break;
    case wire::FrameType::kReply: {
      PendingReply pending;
      {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        auto found = pending_.find(frame.reply_id);
        // An unknown id, such as one already failed by FailPendingReplies, is ignored.
        if (found == pending_.end()) return;
        pending = found->second;
        pending_.erase(found);
      }
      queue_.Post([pending, data = std::move(frame.data)] {
        // Empty data is passed as nullptr with size 0.
        pending.callback(data.empty() ? nullptr : data.data(), data.size(), pending.user_data);
      });
      break;
    }
    case wire::FrameType::kFirstFrame:
      queue_.Post([this] { OnFrameDrawn(); });
      break;
    default:
      break;
  }
}

void FlutterDesktopEngine::DeliverMessage(const wire::Frame& frame) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(handlers_mutex_);
    auto found = handlers_.find(frame.channel);
    if (found != handlers_.end()) handler = found->second;
  }
  if (handler.callback == nullptr) {
    // With no handler, an empty reply is sent so the driver is not left waiting.
    if (frame.reply_id != 0) link_->Send(wire::ReplyFrame(frame.reply_id, {}));
    return;
  }
  FlutterDesktopMessage message{};
  message.struct_size = sizeof(message);
  message.channel = frame.channel.c_str();
  message.message = frame.data.empty() ? nullptr : frame.data.data();
  message.message_size = frame.data.size();
  // The handle carries the reply id even when it is 0.
  message.response_handle = new _FlutterPlatformMessageResponseHandle{frame.reply_id};
  // Nothing of the engine is touched after this: the handler may destroy it.
  handler.callback(messenger_, &message, handler.user_data);
}

void FlutterDesktopEngine::FailPendingReplies() {
  std::map<uint64_t, PendingReply> pending;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // The map is taken whole under the lock and the callbacks are called outside it, so a callback
    // may send again.
    pending.swap(pending_);
  }
  for (const auto& [id, reply] : pending) reply.callback(nullptr, 0, reply.user_data);
}

void FlutterDesktopEngine::OnFrameDrawn() {
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // Set before firing, so a later SetNextFrameCallback posts at once.
    frame_drawn_ = true;
  }
  FireNextFrame();
}

void FlutterDesktopEngine::FireNextFrame() {
  NextFrame next;
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // The exchange leaves an empty slot, so each set callback fires at most once.
    next = std::exchange(next_frame_, NextFrame{});
  }
  if (next.callback == nullptr) return;
  Report("first_frame");
  next.callback(next.user_data);
}
