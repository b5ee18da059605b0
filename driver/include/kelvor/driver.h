// The test driver: plays the user-interface side of the substitute engine.
// It listens on 127.0.0.1, the engine of a KELVOR process connects to it
// (KELVOR_DRIVER_ADDRESS), and through it a test invokes methods, listens
// to event channels, sends the first frame and reads the engine's reports.
//
// Thread-safe. Every wait has a time-out; nothing blocks forever.
#ifndef KELVOR_DRIVER_DRIVER_H_
#define KELVOR_DRIVER_DRIVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flutter/encodable_value.h"

namespace kelvor::driver {

using Timeout = std::chrono::milliseconds;

// The answer to a method call.
struct MethodReply {
  enum class Kind {
    kSuccess,
    kError,
    kNotImplemented,  // empty reply
    kNoReply,         // time-out or disconnect
    kMalformed,       // bytes that are not a reply envelope
  };
  Kind kind = Kind::kNoReply;
  flutter::EncodableValue value;  // success
  std::string error_code;
  std::string error_message;
  flutter::EncodableValue error_details;

  bool ok() const { return kind == Kind::kSuccess; }
};

// One event received on a listened channel.
struct Event {
  enum class Kind { kSuccess, kError, kEnd, kMalformed };
  Kind kind = Kind::kSuccess;
  flutter::EncodableValue value;  // success
  std::string error_code;
  std::string error_message;
  flutter::EncodableValue error_details;
};

// What the engine tells about the embedding: an event name and fields (see
// docs/driver_protocol.md for the list).
struct Report {
  std::string event;
  std::vector<std::string> fields;
};

// A message the engine sent on a channel that is not listened to.
struct IncomingMessage {
  std::string channel;
  std::vector<uint8_t> data;
};

class Driver {
 public:
  // Listens on 127.0.0.1 with a port of the system's choice. Throws
  // std::runtime_error when it cannot.
  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // "127.0.0.1:<port>", the value for KELVOR_DRIVER_ADDRESS.
  const std::string& address() const;

  // True once an engine has connected and said hello. One engine per driver,
  // unless further sessions are allowed (below).
  bool WaitForConnection(Timeout timeout);
  bool IsConnected() const;
  // True once the connected engine has gone (closed, crashed or exited).
  bool HasDisconnected() const;
  bool WaitForDisconnect(Timeout timeout);
  // Process id the engine gave in its hello; 0 before.
  uint32_t engine_pid() const;

  // Invokes a method with the standard method codec.
  MethodReply Invoke(std::string_view channel, std::string_view method,
                     const flutter::EncodableValue& arguments, Timeout timeout);
  // Sends raw bytes and waits for the raw reply; nullopt without one.
  std::optional<std::vector<uint8_t>> SendRaw(std::string_view channel,
                                              std::vector<uint8_t> message, Timeout timeout);
  // Sends raw bytes asking for no reply.
  bool SendRawNoReply(std::string_view channel, std::vector<uint8_t> message);

  // Opens and closes an event stream ("listen" and "cancel" method calls).
  // Messages on a channel are taken as events from the first Listen on it.
  MethodReply Listen(std::string_view channel, const flutter::EncodableValue& arguments,
                     Timeout timeout);
  MethodReply Cancel(std::string_view channel, const flutter::EncodableValue& arguments,
                     Timeout timeout);
  // Removes and returns the oldest queued event of the channel.
  std::optional<Event> WaitEvent(std::string_view channel, Timeout timeout);
  // Removes and returns every queued event of the channel.
  std::vector<Event> TakeEvents(std::string_view channel);

  // Tells the engine that its first frame is drawn.
  bool SendFirstFrame();

  // Every report received so far, in order.
  std::vector<Report> reports() const;
  // The first report at index `from` or later that matches.
  std::optional<Report> WaitForReport(const std::function<bool(const Report&)>& matches,
                                      Timeout timeout, size_t from = 0);
  std::optional<Report> WaitForReport(std::string_view event, Timeout timeout, size_t from = 0);

  // Removes and returns the messages received on channels not listened to.
  std::vector<IncomingMessage> TakeMessages();

  // Keeps listening after the first engine, so that engines connecting later
  // to the same address (a KELVOR started by the first one inherits
  // KELVOR_DRIVER_ADDRESS) are accepted too. Call before the first engine
  // connects.
  void AllowFurtherSessions();
  // The oldest engine accepted after the first and not yet taken, as a
  // driver of its own (its own hello, reports, replies and events; it does
  // not listen itself). Null when none comes in time, and always without
  // AllowFurtherSessions.
  std::unique_ptr<Driver> TakeNextSession(Timeout timeout);

  // Observers run on the driver's reader thread as things arrive, before
  // waiters see them. They must not wait on the driver themselves.
  void SetEventObserver(std::function<void(const std::string& channel, const Event&)> observer);
  void SetReportObserver(std::function<void(const Report&)> observer);
  void SetMessageObserver(std::function<void(const IncomingMessage&)> observer);

 private:
  class Impl;
  explicit Driver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvor::driver

#endif  // KELVOR_DRIVER_DRIVER_H_
