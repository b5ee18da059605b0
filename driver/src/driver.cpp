/*
 * Implements the test driver through a private Impl that owns a loopback listener, the engine
 * connection and a reader thread. The reader accepts the first engine, splits its byte stream into
 * frames and hands each one to Handle, which files it: hellos, replies matched to waiting calls by
 * reply id, events on listened channels, other messages and reports. All shared state sits under
 * mutex, and every waiting public method sleeps on the changed condition variable, which Handle
 * and the end of the connection notify. Sends go through SendFrame, whose separate send_mutex
 * keeps whole frames from interleaving. An acceptor thread queues further engines, and each
 * becomes a Driver of its own.
 */
#include "kelvor/driver.h"

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "driver_protocol.h"
#include "flutter/method_call.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_method_codec.h"
#include "loopback_socket.h"

namespace kelvor::driver {
namespace {

using Clock = std::chrono::steady_clock;

// Decodes a reply envelope; `result` decides what each outcome becomes.
template <typename Sink>
bool DecodeEnvelope(const std::vector<uint8_t>& data, Sink& sink) {
  // Each outcome of the envelope is forwarded to the sink. The codec's return value tells only
  // whether the bytes were a readable envelope at all.
  flutter::MethodResultFunctions<flutter::EncodableValue> result(
      [&](const flutter::EncodableValue* value) { sink.Success(value); },
      [&](const std::string& code, const std::string& message,
          const flutter::EncodableValue* details) { sink.Error(code, message, details); },
      [&] { sink.Empty(); });
  return flutter::StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(
      data.data(), data.size(), &result);
}

// Fills a MethodReply or an Event from a decoded envelope. empty_kind is what an empty envelope
// means: kNotImplemented for a method call, kEnd for an event stream.
template <typename Target>
struct EnvelopeSink {
  Target& target;
  typename Target::Kind empty_kind;
  void Success(const flutter::EncodableValue* value) {
    target.kind = Target::Kind::kSuccess;
    // A success without a value leaves value as its default null.
    if (value != nullptr) target.value = *value;
  }
  void Error(const std::string& code, const std::string& message,
             const flutter::EncodableValue* details) {
    target.kind = Target::Kind::kError;
    target.error_code = code;
    target.error_message = message;
    if (details != nullptr) target.error_details = *details;
  }
  void Empty() { target.kind = empty_kind; }
};

MethodReply DecodeReply(const std::vector<uint8_t>& data) {
  MethodReply reply;
  EnvelopeSink<MethodReply> sink{reply, MethodReply::Kind::kNotImplemented};
  // Bytes that are not an envelope replace the whole reply with a bare kMalformed.
  if (!DecodeEnvelope(data, sink)) reply = MethodReply{MethodReply::Kind::kMalformed};
  return reply;
}

Event DecodeEvent(const std::vector<uint8_t>& data) {
  Event event;
  EnvelopeSink<Event> sink{event, Event::Kind::kEnd};
  if (!DecodeEnvelope(data, sink)) event = Event{Event::Kind::kMalformed};
  return event;
}

}  // namespace

class Driver::Impl {
 public:
  // Listens on a port of the system's choice.
  Impl();
  // A further session: an engine already accepted on `address`.
  Impl(wire::UniqueSocket accepted_socket, std::string address);
  ~Impl();

  bool SendFrame(const wire::Frame& frame);
  std::optional<std::vector<uint8_t>> SendAndWait(std::string_view channel,
                                                  std::vector<uint8_t> message, Timeout timeout);
  MethodReply Invoke(std::string_view channel, std::string_view method,
                     const flutter::EncodableValue& arguments, Timeout timeout);

  void Run();
  void AcceptFurtherSessions();
  void Handle(wire::Frame frame);

  wire::WinsockSession winsock;
  wire::UniqueSocket listener;
  wire::UniqueSocket connection;  // written by the reader before `accepted`
  std::string address;

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool accepted = false;
  bool connected = false;  // hello received
  bool disconnected = false;
  uint32_t pid = 0;
  uint64_t next_reply_id = 1;
  // Maps an id to its reply slot, which stays nullopt until the reply frame arrives. An entry
  // exists only while SendAndWait waits on it.
  std::map<uint64_t, std::optional<std::vector<uint8_t>>> replies;  // awaited ids
  // Channels given to Listen; messages on them become events. Entries are never removed, not even
  // by Cancel.
  std::set<std::string, std::less<>> listened;
  std::map<std::string, std::deque<Event>, std::less<>> events;
  std::vector<Report> reports;
  std::vector<IncomingMessage> messages;
  bool further_sessions = false;
  // Sockets of later engines that are accepted but not yet read, held until TakeNextSession wraps
  // each in its own Impl.
  std::deque<wire::UniqueSocket> pending_sessions;

  // Guards the three observers separately from mutex, so an observer runs without holding the
  // state lock.
  std::mutex observer_mutex;
  std::function<void(const std::string&, const Event&)> event_observer;
  std::function<void(const Report&)> report_observer;
  std::function<void(const IncomingMessage&)> message_observer;

  // Serializes socket writes so that the bytes of two frames sent from different threads never
  // interleave.
  std::mutex send_mutex;
  wire::StopSignal stop;
  std::thread reader;
  std::thread acceptor;  // started by the reader, joined after it
};

Driver::Impl::Impl() {
  if (!winsock.ok()) throw std::runtime_error("driver: WSAStartup failed");
  listener = wire::MakeStreamSocket();
  if (!listener.valid()) throw std::runtime_error("driver: cannot create a socket");
  sockaddr_in bound = wire::LoopbackAddress(0);
  int length = sizeof(bound);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    throw std::runtime_error("driver: cannot listen on 127.0.0.1 (error " +
                             std::to_string(WSAGetLastError()) + ")");
  }
  address = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
  // The reader starts last, so a throw above leaves no thread to join.
  reader = std::thread([this] { Run(); });
}

Driver::Impl::Impl(wire::UniqueSocket accepted_socket, std::string session_address)
    : connection(std::move(accepted_socket)), address(std::move(session_address)) {
  // The socket is already accepted, so Run skips the accept step, and with no listener it never
  // starts an acceptor.
  accepted = true;
  reader = std::thread([this] { Run(); });
}

Driver::Impl::~Impl() {
  // Setting the stop signal ends the socket waits in Run and AcceptFurtherSessions. The acceptor
  // is joined after the reader because the reader is the thread that starts it.
  stop.Set();
  reader.join();
  if (acceptor.joinable()) acceptor.join();
  std::lock_guard<std::mutex> lock(mutex);
  // Shuts the connection down both ways once no thread reads it; a driver that never accepted an
  // engine has nothing to shut down.
  if (accepted) shutdown(connection.get(), SD_BOTH);
}

void Driver::Impl::Run() {
  // A session Impl arrives here already accepted; otherwise the reader waits for the first engine
  // until stopped.
  if (!accepted) {
    wire::SocketWaiter waiter(listener.get(), FD_ACCEPT, stop);
    while (waiter.Wait(INFINITE) == wire::SocketWaiter::Wake::kReady) {
      wire::UniqueSocket accepted_socket(accept(listener.get(), nullptr, nullptr));
      // A failed accept is skipped and the wait resumes.
      if (!accepted_socket.valid()) continue;
      wire::PrepareConnectedSocket(accepted_socket.get());
      std::lock_guard<std::mutex> lock(mutex);
      // Assigned under the mutex because SendFrame reads connection whenever accepted is true.
      connection = std::move(accepted_socket);
      accepted = true;
      break;
    }
  }
  bool keep_listening = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // AllowFurtherSessions takes effect only if it was called before this point, that is, before
    // the first engine was accepted.
    keep_listening = further_sessions && accepted && listener.valid();
  }
  if (keep_listening) {
    acceptor = std::thread([this] { AcceptFurtherSessions(); });
  } else {
    // One engine per driver: nobody else may connect.
    listener.reset();
  }
  // If the driver stops before any engine comes, disconnected stays false and WaitForConnection
  // simply times out.
  if (!accepted) return;

  wire::FrameReader frames;
  {
    wire::SocketWaiter waiter(connection.get(), FD_READ | FD_CLOSE, stop);
    while (waiter.Wait(INFINITE) == wire::SocketWaiter::Wake::kReady) {
      // Every complete frame read so far is handled before the close or framing error is checked,
      // so the last frames an engine sent before exiting are still handled.
      const wire::DrainResult drained = wire::DrainInto(connection.get(), frames);
      while (std::optional<wire::Frame> frame = frames.Next()) Handle(std::move(*frame));
      if (drained.closed || frames.failed()) break;
    }
  }
  // Marks the end for every waiter: SendAndWait, WaitForConnection and WaitForDisconnect all
  // include disconnected in their wait conditions.
  std::lock_guard<std::mutex> lock(mutex);
  disconnected = true;
  changed.notify_all();
}

void Driver::Impl::AcceptFurtherSessions() {
  wire::SocketWaiter waiter(listener.get(), FD_ACCEPT, stop);
  while (waiter.Wait(INFINITE) == wire::SocketWaiter::Wake::kReady) {
    wire::UniqueSocket accepted_socket(accept(listener.get(), nullptr, nullptr));
    if (!accepted_socket.valid()) continue;
    wire::PrepareConnectedSocket(accepted_socket.get());
    std::lock_guard<std::mutex> lock(mutex);
    // The socket is not read until TakeNextSession hands it to a new Impl, whose own reader then
    // receives its hello.
    pending_sessions.push_back(std::move(accepted_socket));
    changed.notify_all();
  }
}

void Driver::Impl::Handle(wire::Frame frame) {
  switch (frame.type) {
    case wire::FrameType::kHello: {
      std::lock_guard<std::mutex> lock(mutex);
      // The hello's pid becomes engine_pid(). connected stays true even after a disconnect.
      pid = frame.pid;
      connected = true;
      changed.notify_all();
      break;
    }
    case wire::FrameType::kMessage: {
      // The engine's sender may be waiting for an answer: nobody here handles it.
      if (frame.reply_id != 0) SendFrame(wire::ReplyFrame(frame.reply_id, {}));
      bool is_event = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Whether a message is an event is decided when it arrives, so messages that came before
        // the first Listen on a channel stay in messages.
        is_event = listened.count(frame.channel) != 0;
      }
      if (is_event) {
        Event event = DecodeEvent(frame.data);
        {
          std::lock_guard<std::mutex> lock(observer_mutex);
          // Observers run under observer_mutex but not under mutex, and before the item is queued,
          // so a waiter never sees an item its observer has not seen.
          if (event_observer) event_observer(frame.channel, event);
        }
        std::lock_guard<std::mutex> lock(mutex);
        events[frame.channel].push_back(std::move(event));
      } else {
        IncomingMessage message{std::move(frame.channel), std::move(frame.data)};
        {
          std::lock_guard<std::mutex> lock(observer_mutex);
          if (message_observer) message_observer(message);
        }
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
      }
      changed.notify_all();
      break;
    }
    case wire::FrameType::kReply: {
      std::lock_guard<std::mutex> lock(mutex);
      auto awaited = replies.find(frame.reply_id);
      // Only awaited ids are filled. A reply that arrives after its SendAndWait timed out and
      // erased the id is dropped.
      if (awaited != replies.end()) awaited->second = std::move(frame.data);
      changed.notify_all();
      break;
    }
    case wire::FrameType::kReport: {
      Report report{std::move(frame.event), std::move(frame.fields)};
      {
        std::lock_guard<std::mutex> lock(observer_mutex);
        if (report_observer) report_observer(report);
      }
      std::lock_guard<std::mutex> lock(mutex);
      reports.push_back(std::move(report));
      changed.notify_all();
      break;
    }
    case wire::FrameType::kFirstFrame:
      break;
  }
}

bool Driver::Impl::SendFrame(const wire::Frame& frame) {
  SOCKET socket = INVALID_SOCKET;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Fails before any engine is accepted and after the reader has marked the end of the
    // connection.
    if (!accepted || disconnected) return false;
    socket = connection.get();  // closed only after the reader is joined
  }
  // Encoding happens outside both locks, and only the write itself holds send_mutex, so a slow
  // send never holds up the reader's use of mutex.
  const std::vector<uint8_t> bytes = wire::EncodeFrame(frame);
  std::lock_guard<std::mutex> lock(send_mutex);
  return wire::SendAll(socket, bytes);
}

std::optional<std::vector<uint8_t>> Driver::Impl::SendAndWait(std::string_view channel,
                                                              std::vector<uint8_t> message,
                                                              Timeout timeout) {
  // The deadline covers the send as well as the wait.
  const auto deadline = Clock::now() + timeout;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    id = next_reply_id++;
    // The slot is registered before sending, so a reply that the reader handles at once still
    // finds its id.
    replies[id] = std::nullopt;
  }
  std::optional<std::vector<uint8_t>> reply;
  const bool sent = SendFrame(wire::MessageFrame(id, std::string(channel), std::move(message)));
  std::unique_lock<std::mutex> lock(mutex);
  if (sent) {
    // Wakes on the reply, a disconnect or the deadline. The slot may still be empty, in which case
    // the caller gets nullopt.
    changed.wait_until(lock, deadline, [&] { return replies[id].has_value() || disconnected; });
    reply = std::move(replies[id]);
  }
  // The id is erased in every case, so Handle drops any later reply to it.
  replies.erase(id);
  return reply;
}

MethodReply Driver::Impl::Invoke(std::string_view channel, std::string_view method,
                                 const flutter::EncodableValue& arguments, Timeout timeout) {
  flutter::MethodCall<flutter::EncodableValue> call(
      std::string(method), std::make_unique<flutter::EncodableValue>(arguments));
  std::unique_ptr<std::vector<uint8_t>> encoded =
      flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  std::optional<std::vector<uint8_t>> reply = SendAndWait(channel, std::move(*encoded), timeout);
  // No reply becomes the default MethodReply, whose kind is kNoReply.
  if (!reply) return MethodReply{};
  return DecodeReply(*reply);
}

Driver::Driver() : impl_(std::make_unique<Impl>()) {}

Driver::Driver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Driver::~Driver() = default;

const std::string& Driver::address() const { return impl_->address; }

bool Driver::WaitForConnection(Timeout timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Wakes on a hello or a disconnect but returns true only after a hello, so an engine that said
  // hello and then left still counts as connected here.
  return impl_->changed.wait_for(lock, timeout,
                                 [&] { return impl_->connected || impl_->disconnected; }) &&
         impl_->connected;
}

bool Driver::IsConnected() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connected && !impl_->disconnected;
}

bool Driver::HasDisconnected() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->disconnected;
}

bool Driver::WaitForDisconnect(Timeout timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->disconnected; });
}

uint32_t Driver::engine_pid() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->pid;
}

MethodReply Driver::Invoke(std::string_view channel, std::string_view method,
                           const flutter::EncodableValue& arguments, Timeout timeout) {
  return impl_->Invoke(channel, method, arguments, timeout);
}

std::optional<std::vector<uint8_t>> Driver::SendRaw(std::string_view channel,
                                                    std::vector<uint8_t> message,
                                                    Timeout timeout) {
  return impl_->SendAndWait(channel, std::move(message), timeout);
}

bool Driver::SendRawNoReply(std::string_view channel, std::vector<uint8_t> message) {
  return impl_->SendFrame(wire::MessageFrame(0, std::string(channel), std::move(message)));
}

MethodReply Driver::Listen(std::string_view channel, const flutter::EncodableValue& arguments,
                           Timeout timeout) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The channel is marked before the listen call is sent, so events sent right after the
    // engine's answer are queued as events rather than as messages.
    impl_->listened.emplace(channel);
  }
  return impl_->Invoke(channel, "listen", arguments, timeout);
}

MethodReply Driver::Cancel(std::string_view channel, const flutter::EncodableValue& arguments,
                           Timeout timeout) {
  // Cancel leaves the channel marked, so later messages on it are still queued as events.
  return impl_->Invoke(channel, "cancel", arguments, timeout);
}

std::optional<Event> Driver::WaitEvent(std::string_view channel, Timeout timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  auto has_event = [&] {
    auto queue = impl_->events.find(channel);
    return queue != impl_->events.end() && !queue->second.empty();
  };
  if (!impl_->changed.wait_for(lock, timeout, has_event)) return std::nullopt;
  // The predicate held under this same lock, so the queue exists and is not empty.
  std::deque<Event>& queue = impl_->events.find(channel)->second;
  Event event = std::move(queue.front());
  queue.pop_front();
  return event;
}

std::vector<Event> Driver::TakeEvents(std::string_view channel) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<Event> taken;
  auto queue = impl_->events.find(channel);
  if (queue == impl_->events.end()) return taken;
  for (Event& event : queue->second) taken.push_back(std::move(event));
  queue->second.clear();
  return taken;
}

bool Driver::SendFirstFrame() { return impl_->SendFrame(wire::FirstFrameFrame()); }

std::vector<Report> Driver::reports() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->reports;
}

std::optional<Report> Driver::WaitForReport(const std::function<bool(const Report&)>& matches,
                                            Timeout timeout, size_t from) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  size_t next = from;
  std::optional<Report> found;
  // next persists across wake-ups, so each check scans only the reports added since the last one.
  // A caller can pass reports().size() as from to wait only for new reports.
  impl_->changed.wait_for(lock, timeout, [&] {
    for (; next < impl_->reports.size(); ++next) {
      if (matches(impl_->reports[next])) {
        found = impl_->reports[next];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<Report> Driver::WaitForReport(std::string_view event, Timeout timeout,
                                            size_t from) {
  return WaitForReport([event](const Report& report) { return report.event == event; }, timeout,
                       from);
}

std::vector<IncomingMessage> Driver::TakeMessages() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return std::exchange(impl_->messages, {});
}

void Driver::AllowFurtherSessions() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->further_sessions = true;
}

std::unique_ptr<Driver> Driver::TakeNextSession(Timeout timeout) {
  wire::UniqueSocket session;
  {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Without AllowFurtherSessions nothing is ever queued, so this waits the full time-out and
    // returns null.
    if (!impl_->changed.wait_for(lock, timeout,
                                 [&] { return !impl_->pending_sessions.empty(); })) {
      return nullptr;
    }
    session = std::move(impl_->pending_sessions.front());
    impl_->pending_sessions.pop_front();
  }
  // The new Driver keeps this one's address and owns the socket, which its Impl reads on a thread
  // of its own. The private constructor rules out make_unique here.
  return std::unique_ptr<Driver>(
      new Driver(std::make_unique<Impl>(std::move(session), impl_->address)));
}

void Driver::SetEventObserver(
    std::function<void(const std::string& channel, const Event&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->observer_mutex);
  // Replaced under observer_mutex, which Handle holds while calling an observer, so the observer
  // is never swapped in the middle of a call.
  impl_->event_observer = std::move(observer);
}

void Driver::SetReportObserver(std::function<void(const Report&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->observer_mutex);
  impl_->report_observer = std::move(observer);
}

void Driver::SetMessageObserver(std::function<void(const IncomingMessage&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->observer_mutex);
  impl_->message_observer = std::move(observer);
}

}  // namespace kelvor::driver
