// The message codec of the IVpnManager channels: the standard codec with six
// custom types, 129 to 134, for the API's enumerations and records.
#ifndef KELVOR_PLUGIN_PIGEON_CODEC_H_
#define KELVOR_PLUGIN_PIGEON_CODEC_H_

#include <any>
#include <cstdint>

#include <flutter/byte_streams.h>
#include <flutter/encodable_value.h>
#include <flutter/standard_codec_serializer.h>
#include <flutter/standard_message_codec.h>

namespace vpn_plugin {

// Type bytes of the custom values.
inline constexpr uint8_t kVpnManagerStateType = 129;
inline constexpr uint8_t kPlatformErrorCodeType = 130;
inline constexpr uint8_t kPlatformFieldErrorCodeType = 131;
inline constexpr uint8_t kPlatformFieldNameType = 132;
inline constexpr uint8_t kPlatformErrorResponseType = 133;
inline constexpr uint8_t kPlatformFieldErrorType = 134;

// Writes and reads the custom values; everything else is the standard
// serializer's. Nested values go back through WriteValue and ReadValue, so a
// custom value inside a list or map is handled at any depth. Reading
// malformed custom values throws a std::exception, which the codec turns
// into a failed decode.
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  // The process-wide instance.
  static const PigeonInternalCodecSerializer& GetInstance();

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

 protected:
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;

 private:
  PigeonInternalCodecSerializer() = default;

  // Writes `content` as custom type `type` when it holds an Enum.
  template <typename Enum>
  bool WriteEnumIf(const std::any& content, uint8_t type, flutter::ByteStreamWriter* stream) const;
};

// The standard message codec over PigeonInternalCodecSerializer.
const flutter::StandardMessageCodec& GetApiCodec();

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_PIGEON_CODEC_H_
