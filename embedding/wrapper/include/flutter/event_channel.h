// A named stream of events to the user interface, opened and closed by its
// "listen" and "cancel" method calls.
#ifndef KELVOR_FLUTTER_EVENT_CHANNEL_H_
#define KELVOR_FLUTTER_EVENT_CHANNEL_H_

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binary_messenger.h"
#include "event_sink.h"
#include "event_stream_handler.h"
#include "method_codec.h"

namespace flutter {

// Keeps only the messenger, name and codec; all listen state lives in the handler that
// SetStreamHandler registers.
template <typename T = EncodableValue>
class EventChannel {
 public:
  // `messenger` and `codec` must outlive the channel's handler registration.
  EventChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  ~EventChannel() = default;

  EventChannel(EventChannel const&) = delete;
  EventChannel& operator=(EventChannel const&) = delete;

  // The messenger's registration keeps the handler, so it outlives this
  // channel object; a null handler removes the registration. A second
  // "listen" cancels the first listener before the new one is told.
  void SetStreamHandler(std::unique_ptr<StreamHandler<T>>&& handler) {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    // Shared so that every copy of the std::function below sees the same handler and listening
    // flag.
    auto state = std::make_shared<ListenState>();
    state->handler = std::move(handler);
    const MethodCodec<T>* codec = codec_;
    std::string channel_name = name_;
    // Sinks only call the const Send, so the const pointer is enough for them.
    const BinaryMessenger* messenger = messenger_;
    BinaryMessageHandler binary_handler = [state, codec, channel_name, messenger](
                                              const uint8_t* message, size_t message_size,
                                              BinaryReply reply) {
      std::unique_ptr<MethodCall<T>> call = codec->DecodeMethodCall(message, message_size);
      // An undecodable call gets an empty reply, which the other side reads as no handler.
      if (!call) {
        std::cerr << "Unable to decode a method call on channel " << channel_name << std::endl;
        reply(nullptr, 0);
        return;
      }
      std::unique_ptr<std::vector<uint8_t>> answer;
      if (call->method_name() == "listen") {
        if (state->listening) {
          // A non-null result is a cancel error; it is only logged, and the new listen still goes
          // ahead.
          if (state->handler->OnCancel(nullptr)) {
            std::cerr << "Failed to cancel the previous listener of " << channel_name << std::endl;
          }
        }
        state->listening = true;
        // Every listen gets a fresh Sink holding just the messenger, name and codec, so any
        // earlier sink the handler kept still sends on this same channel.
        auto sink = std::make_unique<Sink>(messenger, channel_name, codec);
        answer = Answer(codec, state->handler->OnListen(call->arguments(), std::move(sink)));
      } else if (call->method_name() == "cancel") {
        if (state->listening) {
          state->listening = false;
          answer = Answer(codec, state->handler->OnCancel(call->arguments()));
        } else {
          answer = codec->EncodeErrorEnvelope("error", "No active stream to cancel");
        }
      } else {
        reply(nullptr, 0);
        return;
      }
      // The answer is null when the codec cannot encode the envelope; the caller then gets an
      // empty reply instead of waiting.
      if (answer) {
        reply(answer->data(), answer->size());
      } else {
        reply(nullptr, 0);
      }
    };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

 private:
  // Touched only on the main thread, where listen and cancel arrive.
  struct ListenState {
    std::unique_ptr<StreamHandler<T>> handler;
    bool listening = false;
  };

  // Pushes events as plain messages, with no reply, on the channel the listen arrived on.
  class Sink : public EventSink<T> {
   public:
    Sink(const BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
        : messenger_(messenger), name_(name), codec_(codec) {}

   protected:
    void SuccessInternal(const T* event) override { Send(codec_->EncodeSuccessEnvelope(event)); }

    void ErrorInternal(const std::string& error_code, const std::string& error_message,
                       const T* error_details) override {
      Send(codec_->EncodeErrorEnvelope(error_code, error_message, error_details));
    }

    // End of stream is an empty message, which is never a valid envelope, so the listener can tell
    // it apart from events.
    void EndOfStreamInternal() override { messenger_->Send(name_, nullptr, 0); }

   private:
    // An event that cannot be encoded is dropped here, so the listener never sees it.
    void Send(std::unique_ptr<std::vector<uint8_t>> envelope) {
      if (!envelope) {
        std::cerr << "Dropped an event that could not be encoded on " << name_ << std::endl;
        return;
      }
      messenger_->Send(name_, envelope->data(), envelope->size());
    }

    const BinaryMessenger* messenger_;
    std::string name_;
    const MethodCodec<T>* codec_;
  };

  // Turns the handler's outcome into the listen or cancel reply: null means a success envelope
  // with no value; otherwise an error envelope with a null details pointer when there are none.
  static std::unique_ptr<std::vector<uint8_t>> Answer(
      const MethodCodec<T>* codec, const std::unique_ptr<StreamHandlerError<T>>& error) {
    if (!error) return codec->EncodeSuccessEnvelope();
    return codec->EncodeErrorEnvelope(error->error_code, error->error_message,
                                      error->error_details.get());
  }

  BinaryMessenger* messenger_;
  std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_EVENT_CHANNEL_H_
