// Reads and writes EncodableValue in the standard wire format. Derive from
// it to add custom types (type bytes from 128 up): override WriteValue and
// ReadValueOfType and hand everything else to this class.
#ifndef KELVOR_FLUTTER_STANDARD_CODEC_SERIALIZER_H_
#define KELVOR_FLUTTER_STANDARD_CODEC_SERIALIZER_H_

#include <cstddef>
#include <cstdint>

#include "byte_streams.h"
#include "encodable_value.h"

namespace flutter {

class StandardCodecSerializer {
 public:
  // Lists and maps nested deeper than this are refused when reading, so a
  // hostile message cannot exhaust the stack.
  static constexpr int kMaxNestingDepth = 64;

  virtual ~StandardCodecSerializer();

  StandardCodecSerializer(StandardCodecSerializer const&) = delete;
  StandardCodecSerializer& operator=(StandardCodecSerializer const&) = delete;

  static const StandardCodecSerializer& GetInstance();

  // Reads one value: its type byte, then ReadValueOfType. Throws a
  // std::exception on malformed input; the codecs catch it.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Throws std::invalid_argument for a custom value this serializer does
  // not know, and std::length_error for a size past 32 bits.
  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

 protected:
  StandardCodecSerializer();

  // Reads the value that follows a type byte already consumed. Throws
  // std::runtime_error for a type byte it does not know.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  // Sizes below 254 take one byte; 254 announces a uint16, 255 a uint32.
  size_t ReadSize(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_STANDARD_CODEC_SERIALIZER_H_
