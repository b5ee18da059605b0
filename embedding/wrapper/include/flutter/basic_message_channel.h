// A named channel of plain messages, each with an optional reply.
#ifndef KELVOR_FLUTTER_BASIC_MESSAGE_CHANNEL_H_
#define KELVOR_FLUTTER_BASIC_MESSAGE_CHANNEL_H_

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binary_messenger.h"
#include "encodable_value.h"
#include "message_codec.h"

namespace flutter {

// Sends the answer to one message; may be called from any thread, once.
template <typename T = EncodableValue>
using MessageReply = std::function<void(const T& reply)>;

template <typename T = EncodableValue>
using MessageHandler = std::function<void(const T& message, const MessageReply<T>& reply)>;

template <typename T = EncodableValue>
class BasicMessageChannel {
 public:
  // `messenger` and `codec` must outlive the channel's handler registration.
  BasicMessageChannel(BinaryMessenger* messenger, const std::string& name,
                      const MessageCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  ~BasicMessageChannel() = default;

  BasicMessageChannel(BasicMessageChannel const&) = delete;
  BasicMessageChannel& operator=(BasicMessageChannel const&) = delete;

  void Send(const T& message) { Send(message, nullptr); }

  void Send(const T& message, BinaryReply reply) {
    std::unique_ptr<std::vector<uint8_t>> raw = codec_->EncodeMessage(message);
    if (!raw) {
      std::cerr << "Dropped a message that could not be encoded on " << name_ << std::endl;
      return;
    }
    messenger_->Send(name_, raw->data(), raw->size(), std::move(reply));
  }

  // The registration lives in the messenger, not in this object; a null
  // handler removes it. An undecodable message gets an empty reply.
  void SetMessageHandler(const MessageHandler<T>& handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const MessageCodec<T>* codec = codec_;
    std::string channel_name = name_;
    BinaryMessageHandler binary_handler = [handler, codec, channel_name](
                                              const uint8_t* binary_message, size_t message_size,
                                              BinaryReply binary_reply) {
      std::unique_ptr<T> message = codec->DecodeMessage(binary_message, message_size);
      if (!message) {
        std::cerr << "Unable to decode a message on channel " << channel_name << std::endl;
        binary_reply(nullptr, 0);
        return;
      }
      MessageReply<T> reply = [binary_reply, codec, channel_name](const T& response) {
        std::unique_ptr<std::vector<uint8_t>> raw = codec->EncodeMessage(response);
        if (!raw) {
          std::cerr << "Unable to encode a reply on channel " << channel_name << std::endl;
          binary_reply(nullptr, 0);
          return;
        }
        binary_reply(raw->data(), raw->size());
      };
      handler(*message, std::move(reply));
    };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<T>* codec_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_BASIC_MESSAGE_CHANNEL_H_
