// Byte streams over a message buffer.
#ifndef KELVOR_FLUTTER_BYTE_BUFFER_STREAMS_H_
#define KELVOR_FLUTTER_BYTE_BUFFER_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "byte_streams.h"

namespace flutter {

// Reads a message that stays owned by the caller. Alignment is counted from
// the first byte of the buffer, which is the start of the message.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}

  uint8_t ReadByte() override {
    Require(1);
    return bytes_[location_++];
  }

  void ReadBytes(uint8_t* buffer, size_t length) override {
    Require(length);
    if (length > 0) std::memcpy(buffer, bytes_ + location_, length);
    location_ += length;
  }

  void ReadAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t mod = location_ % alignment;
    if (mod != 0) {
      Require(alignment - mod);
      location_ += alignment - mod;
    }
  }

  size_t BytesRemaining() const override { return size_ - location_; }

 private:
  void Require(size_t length) const {
    if (length > size_ - location_) throw std::out_of_range("message ends early");
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

// Appends to a caller-owned buffer; alignment is counted from the buffer's
// first byte.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : bytes_(buffer) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }

  void WriteBytes(const uint8_t* bytes, size_t length) override {
    if (length > 0) bytes_->insert(bytes_->end(), bytes, bytes + length);
  }

  void WriteAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t mod = bytes_->size() % alignment;
    if (mod != 0) bytes_->insert(bytes_->end(), alignment - mod, 0);
  }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_BYTE_BUFFER_STREAMS_H_
