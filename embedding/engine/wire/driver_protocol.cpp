/*
 * Encodes and decodes the driver link's frames. Every integer is little-endian. A frame is a
 * 4-byte body length followed by the body: one type byte, then the payload for that type. Strings
 * carry a 4-byte length prefix, while message and reply data has none and runs to the end of the
 * body. FrameReader buffers arriving bytes and yields whole frames, tracking consumed bytes with a
 * start offset that Append compacts away.
 */
#include "driver_protocol.h"

#include <cstring>
#include <utility>

namespace kelvor::wire {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutString(std::vector<uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Bounds-checked reading of a frame body.
class BodyReader {
 public:
  BodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool U32(uint32_t* value) {
    // pos_ never exceeds size_, so each check is written as size_ - pos_ < n, which cannot wrap
    // the way pos_ + n could.
    if (size_ - pos_ < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }

  bool U64(uint64_t* value) {
    if (size_ - pos_ < 8) return false;
    *value = 0;
    for (int i = 0; i < 8; ++i) *value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return true;
  }

  bool String(std::string* text) {
    uint32_t length = 0;
    // The length is checked against the bytes left, so a huge prefix on a short body fails instead
    // of reading past the end.
    if (!U32(&length) || size_ - pos_ < length) return false;
    text->assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }

  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> rest(data_ + pos_, data_ + size_);
    pos_ = size_;
    return rest;
  }

  bool AtEnd() const { return pos_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

Frame HelloFrame(uint32_t pid) {
  Frame frame;
  frame.type = FrameType::kHello;
  frame.version = kProtocolVersion;
  frame.pid = pid;
  return frame;
}

Frame MessageFrame(uint64_t reply_id, std::string channel, std::vector<uint8_t> data) {
  Frame frame;
  frame.type = FrameType::kMessage;
  frame.reply_id = reply_id;
  frame.channel = std::move(channel);
  frame.data = std::move(data);
  return frame;
}

Frame ReplyFrame(uint64_t reply_id, std::vector<uint8_t> data) {
  Frame frame;
  frame.type = FrameType::kReply;
  frame.reply_id = reply_id;
  frame.data = std::move(data);
  return frame;
}

Frame ReportFrame(std::string event, std::vector<std::string> fields) {
  Frame frame;
  frame.type = FrameType::kReport;
  frame.event = std::move(event);
  frame.fields = std::move(fields);
  return frame;
}

Frame FirstFrameFrame() {
  Frame frame;
  frame.type = FrameType::kFirstFrame;
  return frame;
}

std::vector<uint8_t> EncodeFrame(const Frame& frame) {
  // For example, a first-frame frame encodes to 01 00 00 00 05: body length 1, then type 5. A
  // hello frame's body is 9 bytes: the type byte, the version and the pid.
  std::vector<uint8_t> out(4, 0);  // length, filled in below
  out.push_back(static_cast<uint8_t>(frame.type));
  switch (frame.type) {
    case FrameType::kHello:
      PutU32(out, frame.version);
      PutU32(out, frame.pid);
      break;
    case FrameType::kMessage:
      PutU64(out, frame.reply_id);
      PutString(out, frame.channel);
      out.insert(out.end(), frame.data.begin(), frame.data.end());
      break;
    case FrameType::kReply:
      PutU64(out, frame.reply_id);
      out.insert(out.end(), frame.data.begin(), frame.data.end());
      break;
    case FrameType::kReport:
      PutString(out, frame.event);
      PutU32(out, static_cast<uint32_t>(frame.fields.size()));
      for (const std::string& field : frame.fields) PutString(out, field);
      break;
    case FrameType::kFirstFrame:
      break;
  }
  // The prefix counts only the body, not its own 4 bytes.
  const uint32_t body = static_cast<uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(body >> (8 * i));
  return out;
}

std::optional<Frame> DecodeFrameBody(const uint8_t* body, size_t size) {
  if (size == 0) return std::nullopt;
  // The reader starts after the type byte. A type byte outside the enum matches no case and ends
  // at the final nullopt.
  BodyReader in(body + 1, size - 1);
  Frame frame;
  frame.type = static_cast<FrameType>(body[0]);
  switch (frame.type) {
    case FrameType::kHello:
      // Hello, report and first-frame bodies must be consumed exactly, and trailing bytes make
      // them malformed. Message and reply take every remaining byte as data.
      if (!in.U32(&frame.version) || !in.U32(&frame.pid) || !in.AtEnd()) return std::nullopt;
      return frame;
    case FrameType::kMessage:
      if (!in.U64(&frame.reply_id) || !in.String(&frame.channel)) return std::nullopt;
      frame.data = in.Rest();
      return frame;
    case FrameType::kReply:
      if (!in.U64(&frame.reply_id)) return std::nullopt;
      frame.data = in.Rest();
      return frame;
    case FrameType::kReport: {
      uint32_t count = 0;
      if (!in.String(&frame.event) || !in.U32(&count)) return std::nullopt;
      // A huge count cannot run far: each field needs at least its 4-byte length, so the loop
      // fails once the body runs out.
      for (uint32_t i = 0; i < count; ++i) {
        std::string field;
        if (!in.String(&field)) return std::nullopt;
        frame.fields.push_back(std::move(field));
      }
      if (!in.AtEnd()) return std::nullopt;
      return frame;
    }
    case FrameType::kFirstFrame:
      if (!in.AtEnd()) return std::nullopt;
      return frame;
  }
  return std::nullopt;
}

void FrameReader::Append(const uint8_t* data, size_t size) {
  // Once the reader has failed, incoming bytes are discarded.
  if (failed_) return;
  // Drop consumed bytes before growing, so the buffer stays about one frame.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<Frame> FrameReader::Next() {
  if (failed_) return std::nullopt;
  const size_t available = buffer_.size() - start_;
  if (available < 4) return std::nullopt;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(buffer_[start_ + i]) << (8 * i);
  // A zero length cannot hold the type byte. A length over kMaxFrameBody fails at once instead of
  // waiting for that many bytes.
  if (length == 0 || length > kMaxFrameBody) {
    failed_ = true;
    return std::nullopt;
  }
  // An incomplete frame is not an error: nothing is consumed, and a later Append can complete it.
  if (available - 4 < length) return std::nullopt;
  std::optional<Frame> frame = DecodeFrameBody(buffer_.data() + start_ + 4, length);
  if (!frame) {
    failed_ = true;
    return std::nullopt;
  }
  // start_ moves past a frame only after it has decoded.
  start_ += 4 + static_cast<size_t>(length);
  return frame;
}

std::optional<uint16_t> ParseLoopbackAddress(std::string_view address) {
  constexpr std::string_view kHost = "127.0.0.1:";
  if (address.substr(0, kHost.size()) != kHost) return std::nullopt;
  std::string_view digits = address.substr(kHost.size());
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

}  // namespace kelvor::wire
