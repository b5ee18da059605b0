// The MethodResult a channel hands to its handler: it encodes the answer
// with the channel's codec and sends it as the message's reply.
#ifndef KELVOR_FLUTTER_ENGINE_METHOD_RESULT_H_
#define KELVOR_FLUTTER_ENGINE_METHOD_RESULT_H_

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binary_messenger.h"
#include "method_codec.h"
#include "method_result.h"

namespace flutter {

template <typename T = EncodableValue>
class EngineMethodResult : public MethodResult<T> {
 public:
  EngineMethodResult(BinaryReply reply, const MethodCodec<T>* codec)
      : reply_(std::move(reply)), codec_(codec) {}

  // A result dropped unanswered still answers, as not-implemented, so the
  // caller is not left waiting forever.
  ~EngineMethodResult() override {
    if (!this->answered() && reply_) {
      std::cerr << "Warning: a method call was dropped without an answer." << std::endl;
      reply_(nullptr, 0);
    }
  }

 protected:
  void SuccessInternal(const T* result) override { Send(codec_->EncodeSuccessEnvelope(result)); }

  void ErrorInternal(const std::string& error_code, const std::string& error_message,
                     const T* error_details) override {
    Send(codec_->EncodeErrorEnvelope(error_code, error_message, error_details));
  }

  void NotImplementedInternal() override { Reply(nullptr, 0); }

 private:
  void Send(std::unique_ptr<std::vector<uint8_t>> envelope) {
    if (!envelope) {
      // The handler's value could not be encoded: tell the caller so rather
      // than answer nothing.
      envelope = codec_->EncodeErrorEnvelope("encode_error", "The reply could not be encoded");
    }
    if (envelope) Reply(envelope->data(), envelope->size());
  }

  void Reply(const uint8_t* data, size_t size) {
    BinaryReply reply = std::move(reply_);
    reply_ = nullptr;
    if (reply) reply(data, size);
  }

  BinaryReply reply_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_ENGINE_METHOD_RESULT_H_
