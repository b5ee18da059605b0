// The standard message codec: one EncodableValue per message.
#ifndef KELVOR_FLUTTER_STANDARD_MESSAGE_CODEC_H_
#define KELVOR_FLUTTER_STANDARD_MESSAGE_CODEC_H_

#include <memory>
#include <vector>

#include "encodable_value.h"
#include "message_codec.h"
#include "standard_codec_serializer.h"

namespace flutter {

class StandardMessageCodec : public MessageCodec<EncodableValue> {
 public:
  // One codec per serializer for the life of the process; null means the
  // standard serializer. Safe to call from any thread.
  static const StandardMessageCodec& GetInstance(const StandardCodecSerializer* serializer = nullptr);

  ~StandardMessageCodec() override;

  StandardMessageCodec(StandardMessageCodec const&) = delete;
  StandardMessageCodec& operator=(StandardMessageCodec const&) = delete;

 protected:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer);

  // An empty message is a null value; bytes left over after the value, like
  // any malformed input, make the message invalid.
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* binary_message,
                                                        const size_t message_size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& message) const override;

 private:
  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_STANDARD_MESSAGE_CODEC_H_
