// Byte sources and sinks the serializer reads from and writes to.
#ifndef KELVOR_FLUTTER_BYTE_STREAMS_H_
#define KELVOR_FLUTTER_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flutter {

// Reads never go past the end: a reader throws std::out_of_range instead,
// which the codecs turn into a decoding failure.
class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;

  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips padding up to the next multiple of `alignment` from the start of
  // the message.
  virtual void ReadAlignment(uint8_t alignment) = 0;
  // Lets the serializer reject a size before allocating for it.
  virtual size_t BytesRemaining() const = 0;

  int32_t ReadInt32() {
    uint8_t b[4];
    ReadBytes(b, sizeof b);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
  }

  int64_t ReadInt64() {
    uint8_t b[8];
    ReadBytes(b, sizeof b);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return static_cast<int64_t>(v);
  }

  double ReadDouble() {
    uint64_t bits = static_cast<uint64_t>(ReadInt64());
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;

  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Pads with zeros up to the next multiple of `alignment` from the start
  // of the message.
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    WriteBytes(b, sizeof b);
  }

  void WriteInt64(int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    uint8_t b[8];
    for (auto& byte : b) {
      byte = static_cast<uint8_t>(v);
      v >>= 8;
    }
    WriteBytes(b, sizeof b);
  }

  void WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(static_cast<int64_t>(bits));
  }
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_BYTE_STREAMS_H_
