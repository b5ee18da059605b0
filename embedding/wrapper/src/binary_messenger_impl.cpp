/*
 * Bridges the engine's C messenger to C++ handlers and reply functions. An outgoing message that
 * wants a reply moves its BinaryReply to the heap and hands the pointer to the engine as user
 * data; OnReply takes it back and frees it after calling it. An incoming message goes to
 * ForwardToHandler, which finds the channel's handler under the mutex and wraps the engine's
 * response handle in one shared PendingReply, so every copy of the reply function points at the
 * same single-use answer. Each PendingReply holds its own reference on the C messenger, as the
 * messenger object does.
 */
#include "binary_messenger_impl.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <utility>

namespace flutter {

namespace {

// The answer to one incoming message, shared by every copy of its
// BinaryReply. Sent at most once; a message nobody answered gets an empty
// answer when the last copy goes, so the sender is not left waiting.
class PendingReply {
 public:
  PendingReply(MessengerReference messenger, const FlutterDesktopMessageResponseHandle* handle)
      : messenger_(std::move(messenger)), handle_(handle) {}

  ~PendingReply() {
    if (!answered_.load() && handle_) {
      std::cerr << "Warning: a platform message was dropped without an answer." << std::endl;
      Send(nullptr, 0);
    }
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Any thread. The lock keeps the engine from going away between the
  // availability check and the send.
  void Send(const uint8_t* data, size_t size) {
    // The exchange sets the flag before anything else, so only the first caller goes on: the first
    // Send sees false and answers, and a second Send or the destructor sees true and returns. A
    // null handle also marks the reply answered.
    if (answered_.exchange(true) || !handle_) return;
    FlutterDesktopMessengerRef messenger = FlutterDesktopMessengerLock(messenger_.get());
    if (FlutterDesktopMessengerIsAvailable(messenger)) {
      FlutterDesktopMessengerSendResponse(messenger, handle_, data, size);
    }
    FlutterDesktopMessengerUnlock(messenger);
  }

 private:
  MessengerReference messenger_;
  const FlutterDesktopMessageResponseHandle* handle_;
  std::atomic<bool> answered_{false};
};

// Adds one reference now and releases exactly one when the last shared_ptr copy goes, so copies of
// the reference stay balanced.
MessengerReference Reference(FlutterDesktopMessengerRef messenger) {
  return MessengerReference(FlutterDesktopMessengerAddRef(messenger),
                            [](FlutterDesktopMessengerRef m) { FlutterDesktopMessengerRelease(m); });
}

void OnReply(const uint8_t* data, size_t data_size, void* user_data) {
  // Owning the heap BinaryReply before the call frees it even when the call throws.
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  try {
    (*reply)(data, data_size);
  } catch (const std::exception& e) {
    std::cerr << "A reply handler failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "A reply handler failed." << std::endl;
  }
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger)
    : messenger_(Reference(core_messenger)) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, BinaryReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_.get(), channel.c_str(), message, message_size);
    return;
  }
  auto captured = std::make_unique<BinaryReply>(std::move(reply));
  // If the send fails, captured still owns the reply and deletes it on return, and the reply is
  // never called.
  if (FlutterDesktopMessengerSendWithReply(messenger_.get(), channel.c_str(), message,
                                           message_size, OnReply, captured.get())) {
    // The engine calls OnReply once, which takes it back.
    captured.release();
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  // Read before the move below, since a moved-from std::function cannot be relied on to test as
  // empty.
  const bool registering = static_cast<bool>(handler);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (registering) {
      // Replacing an entry drops only the map's pointer; a call of the old handler already running
      // keeps its own copy from FindHandler.
      handlers_[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
    } else {
      handlers_.erase(channel);
    }
  }
  if (registering) {
    // this is the user data that ForwardToHandler casts back to reach handlers_ and messenger_.
    FlutterDesktopMessengerSetCallback(messenger_.get(), channel.c_str(), ForwardToHandler, this);
  } else {
    FlutterDesktopMessengerSetCallback(messenger_.get(), channel.c_str(), nullptr, nullptr);
  }
}

std::shared_ptr<BinaryMessageHandler> BinaryMessengerImpl::FindHandler(const char* channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null channel name is looked up as the empty string rather than building a std::string from
  // null.
  auto it = handlers_.find(channel ? channel : "");
  if (it == handlers_.end()) return nullptr;
  return it->second;
}

void BinaryMessengerImpl::ForwardToHandler(FlutterDesktopMessengerRef messenger,
                                           const FlutterDesktopMessage* message,
                                           void* user_data) {
  auto* self = static_cast<BinaryMessengerImpl*>(user_data);
  // The reply is built before the lookup, so a message on a channel without a handler is still
  // answered.
  auto pending = std::make_shared<PendingReply>(self->messenger_, message->response_handle);
  BinaryReply reply = [pending](const uint8_t* data, size_t size) { pending->Send(data, size); };
  std::shared_ptr<BinaryMessageHandler> handler = self->FindHandler(message->channel);
  if (!handler) {
    reply(nullptr, 0);
    return;
  }
  // Nothing may unwind into the engine's C code.
  try {
    (*handler)(message->message, message->message_size, std::move(reply));
  } catch (const std::exception& e) {
    // The reply was moved into the handler; if no copy was kept, the PendingReply goes with the
    // unwound call and its destructor sends an empty answer.
    std::cerr << "The handler of " << message->channel << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "The handler of " << message->channel << " failed." << std::endl;
  }
}

}  // namespace flutter
