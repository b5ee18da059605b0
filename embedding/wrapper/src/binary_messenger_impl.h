// BinaryMessenger over the engine's C messenger.
#ifndef KELVOR_FLUTTER_BINARY_MESSENGER_IMPL_H_
#define KELVOR_FLUTTER_BINARY_MESSENGER_IMPL_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter_messenger.h"

namespace flutter {

// Holds a reference on the C messenger, and so does every pending reply, so
// a reply that comes after the engine is gone finds the messenger
// unavailable and is dropped instead of touching freed memory.
using MessengerReference = std::shared_ptr<FlutterDesktopMessenger>;

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger);
  ~BinaryMessengerImpl() override;

  BinaryMessengerImpl(BinaryMessengerImpl const&) = delete;
  BinaryMessengerImpl& operator=(BinaryMessengerImpl const&) = delete;

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply = nullptr) const override;

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

 private:
  static void ForwardToHandler(FlutterDesktopMessengerRef messenger,
                               const FlutterDesktopMessage* message, void* user_data);

  std::shared_ptr<BinaryMessageHandler> FindHandler(const char* channel);

  MessengerReference messenger_;
  std::mutex mutex_;
  // Shared so a handler that replaces itself while it runs stays alive to
  // the end of its call, and keeps its own state between messages.
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_BINARY_MESSENGER_IMPL_H_
