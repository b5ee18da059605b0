// The process-wide diagnostic log shared with the user interface. Every line
// goes to standard output at once and out on the event channel
// "kelvor_native_log"; lines written while nobody listens wait in a backlog
// of the newest 1024 and are replayed to the next listener.
#ifndef KELVOR_APP_SHARED_NATIVE_LOG_H_
#define KELVOR_APP_SHARED_NATIVE_LOG_H_

#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/event_sink.h>
#include <flutter/event_stream_handler.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "event_sink_slot.h"

namespace flutter {
class BinaryMessenger;
class FlutterEngine;
}  // namespace flutter

class NativeLog {
 public:
  static constexpr std::size_t kBacklogLimit = 1024;

  // The one log of the process.
  static NativeLog& Instance();

  // A log of its own, for tests; the program uses Instance().
  NativeLog() = default;
  NativeLog(const NativeLog&) = delete;
  NativeLog& operator=(const NativeLog&) = delete;

  // Dates the message with the local time and writes it; any thread.
  void Write(const std::string& tag, const std::string& message);

  // Opens the channel on the engine's messenger; a second call changes
  // nothing. Main thread.
  void AttachChannel(flutter::FlutterEngine* engine);
  void AttachChannel(flutter::BinaryMessenger* messenger);
  // Drops the listener, the channel and the backlog. Main thread.
  void Detach();

 private:
  using Sink = flutter::EventSink<flutter::EncodableValue>;
  using Error = flutter::StreamHandlerError<flutter::EncodableValue>;

  std::unique_ptr<Error> OnListen(const flutter::EncodableValue* arguments,
                                  std::unique_ptr<Sink>&& events);
  std::unique_ptr<Error> OnCancel(const flutter::EncodableValue* arguments);
  // The new listener replaces the old one and gets the backlog, oldest
  // first, before any later line.
  void AttachSink(std::unique_ptr<Sink> sink);
  // To the listener, or into the backlog without one. The slot's lock is
  // held; `sink` is the slot's listener or null.
  void Emit(Sink* sink, const std::string& line);

  // The slot's lock is the log's lock: it guards the listener, the channel
  // and the backlog alike.
  EventSinkSlot slot_;
  std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> channel_;
  std::deque<std::string> backlog_;
};

// NativeLog::Instance().Write, for the managers.
void WriteNativeLog(const std::string& tag, const std::string& message);

#endif  // KELVOR_APP_SHARED_NATIVE_LOG_H_
