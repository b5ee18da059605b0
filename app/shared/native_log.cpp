/*
 * Writes dated diagnostic lines to standard output and to an event channel. Each Write formats the
 * line, prints it, then hands it to Emit under the EventSinkSlot's lock. Emit sends the line to
 * the current listener, or queues it in a bounded backlog. A new listener receives the backlog
 * first. The channel, the listener and the backlog are all guarded by that one lock, which
 * AttachChannel and Detach also take.
 */
#include "native_log.h"

#include <flutter/event_stream_handler_functions.h>
#include <flutter/flutter_engine.h>
#include <flutter/standard_method_codec.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "native_log_line.h"

namespace {

constexpr char kChannelName[] = "kelvor_native_log";

std::string DatedLine(const std::string& tag, const std::string& message) {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  // The time is split into whole seconds and a millisecond remainder (0 to 999), so the stamp's
  // seconds and milliseconds come from the same instant.
  const auto whole_seconds = floor<seconds>(now);
  const int milliseconds =
      static_cast<int>(duration_cast<std::chrono::milliseconds>(now - whole_seconds).count());
  const std::time_t seconds_since_epoch = system_clock::to_time_t(whole_seconds);
  std::tm local{};
  localtime_s(&local, &seconds_since_epoch);
  return FormatNativeLogLine(local, milliseconds, tag, message);
}

}  // namespace

NativeLog& NativeLog::Instance() {
  static NativeLog log;
  return log;
}

void NativeLog::Write(const std::string& tag, const std::string& message) {
  const std::string line = DatedLine(tag, message);
  // The console gets the line before the lock, so a slow listener never
  // holds up the console.
  const std::string console_line = line + "\n";
  std::fwrite(console_line.data(), 1, console_line.size(), stdout);
  std::fflush(stdout);
  // Because sending and backlogging share the lock that a new listener's replay runs under, no
  // line can land between the replay and the first live line.
  slot_.WithSink([&](Sink* sink) { Emit(sink, line); });
}

void NativeLog::Emit(Sink* sink, const std::string& line) {
  if (sink != nullptr) {
    sink->Success(flutter::EncodableValue(line));
    return;
  }
  // The 1025th unsent line pushes out the oldest, so the backlog holds the newest 1024.
  if (backlog_.size() >= kBacklogLimit) backlog_.pop_front();
  backlog_.push_back(line);
}

void NativeLog::AttachChannel(flutter::FlutterEngine* engine) {
  if (engine != nullptr) AttachChannel(engine->messenger());
}

void NativeLog::AttachChannel(flutter::BinaryMessenger* messenger) {
  if (messenger == nullptr) return;
  // The lock is taken only to guard channel_; the sink is ignored.
  slot_.WithSink([&](Sink*) {
    if (channel_) return;
    channel_ = std::make_unique<flutter::EventChannel<flutter::EncodableValue>>(
        messenger, kChannelName, &flutter::StandardMethodCodec::GetInstance());
    // The handlers capture this, so the log must outlive the channel; Detach clears the handler
    // before it drops the channel.
    channel_->SetStreamHandler(
        std::make_unique<flutter::StreamHandlerFunctions<flutter::EncodableValue>>(
            [this](const flutter::EncodableValue* arguments, std::unique_ptr<Sink>&& events) {
              return OnListen(arguments, std::move(events));
            },
            [this](const flutter::EncodableValue* arguments) { return OnCancel(arguments); }));
  });
}

std::unique_ptr<NativeLog::Error> NativeLog::OnListen(const flutter::EncodableValue* /*arguments*/,
                                                      std::unique_ptr<Sink>&& events) {
  AttachSink(std::move(events));
  return nullptr;
}

std::unique_ptr<NativeLog::Error> NativeLog::OnCancel(const flutter::EncodableValue* /*arguments*/) {
  slot_.Cancel();
  return nullptr;
}

void NativeLog::AttachSink(std::unique_ptr<Sink> sink) {
  slot_.Listen(std::move(sink), [this](Sink& listener) {
    // The lines are replayed inside Listen's lock, oldest first, and then cleared so they are not
    // sent twice.
    for (const std::string& line : backlog_) listener.Success(flutter::EncodableValue(line));
    backlog_.clear();
  });
}

void NativeLog::Detach() {
  slot_.Cancel();
  // The listener is dropped first, then the channel and backlog under a second lock. Lines written
  // after Detach go into the backlog again.
  slot_.WithSink([&](Sink*) {
    if (channel_) channel_->SetStreamHandler(nullptr);
    channel_.reset();
    backlog_.clear();
  });
}

void WriteNativeLog(const std::string& tag, const std::string& message) {
  NativeLog::Instance().Write(tag, message);
}
