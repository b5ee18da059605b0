// Frames of the loopback link between the substitute engine and the test
// driver. Pure: no Win32 here, so the framing can be checked anywhere.
#ifndef KELVOR_ENGINE_WIRE_DRIVER_PROTOCOL_H_
#define KELVOR_ENGINE_WIRE_DRIVER_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::wire {

inline constexpr uint32_t kProtocolVersion = 1;
// A frame body larger than this means the peer is not speaking our protocol.
inline constexpr uint32_t kMaxFrameBody = 64u * 1024u * 1024u;

enum class FrameType : uint8_t {
  kHello = 1,
  kMessage = 2,
  kReply = 3,
  kReport = 4,
  kFirstFrame = 5,
};

// One frame; only the fields of its type are meaningful.
struct Frame {
  FrameType type = FrameType::kHello;
  uint32_t version = 0;                 // hello
  uint32_t pid = 0;                     // hello
  uint64_t reply_id = 0;                // message (0: no reply wanted), reply
  std::string channel;                  // message
  std::vector<uint8_t> data;            // message, reply
  std::string event;                    // report
  std::vector<std::string> fields;      // report

  bool operator==(const Frame&) const = default;
};

Frame HelloFrame(uint32_t pid);
Frame MessageFrame(uint64_t reply_id, std::string channel, std::vector<uint8_t> data);
Frame ReplyFrame(uint64_t reply_id, std::vector<uint8_t> data);
Frame ReportFrame(std::string event, std::vector<std::string> fields);
Frame FirstFrameFrame();

// The whole frame as sent: length prefix, type byte, payload.
std::vector<uint8_t> EncodeFrame(const Frame& frame);

// Parses one frame body (type byte and payload, without the length prefix).
// Null when the body is malformed or of an unknown type.
std::optional<Frame> DecodeFrameBody(const uint8_t* body, size_t size);

// Cuts a byte stream into frames as bytes arrive.
class FrameReader {
 public:
  void Append(const uint8_t* data, size_t size);
  // The next complete frame, if any. After a malformed frame the stream is
  // unusable: failed() turns true and nothing more is returned.
  std::optional<Frame> Next();
  bool failed() const { return failed_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool failed_ = false;
};

// Port of a driver address, which must be "127.0.0.1:<port>" with a port of
// 1 to 65535: the link never leaves the machine.
std::optional<uint16_t> ParseLoopbackAddress(std::string_view address);

}  // namespace kelvor::wire

#endif  // KELVOR_ENGINE_WIRE_DRIVER_PROTOCOL_H_
