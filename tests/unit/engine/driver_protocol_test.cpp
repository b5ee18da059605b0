// Framing of the engine-driver link.
#include "driver_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvor::wire {
namespace {

using Bytes = std::vector<uint8_t>;

// Covers edge values: the largest uint64 reply id, an empty channel with empty data, empty and
// non-ASCII report fields, and frames with no payload. Built fresh on each call, so tests can
// compare against a second copy.
std::vector<Frame> SampleFrames() {
  return {
      HelloFrame(4242),
      MessageFrame(7, "kelvor_app/tunnel/hysteria2", {0x07, 0x05, 's', 't', 'a', 'r', 't'}),
      MessageFrame(0, "", {}),
      ReplyFrame(0xFFFFFFFFFFFFFFFFull, {1, 2, 3}),
      ReplyFrame(9, {}),
      ReportFrame("engine_created", {"data\\flutter_assets", "", "w\xC3\xB6rld"}),
      ReportFrame("redraw", {}),
      FirstFrameFrame(),
  };
}

// Each frame is a 32-bit little-endian length, a type byte, then the payload, and the length
// counts the type byte. For example, the report is 1 + (4 + 1) + 4 + (4 + 1) = 15 bytes: type,
// sized event, field count, and one sized field.
TEST(DriverProtocolTest, HandComputedBytes) {
  struct Case {
    const char* name;
    Frame frame;
    Bytes bytes;
  };
  const Case cases[] = {
      {"hello", HelloFrame(0x01020304),
       {9, 0, 0, 0, 1, 1, 0, 0, 0, 4, 3, 2, 1}},
      {"message", MessageFrame(2, "ch", {0xAA}),
       {16, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'c', 'h', 0xAA}},
      {"reply", ReplyFrame(1, {}), {9, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"report", ReportFrame("e", {"f"}),
       {15, 0, 0, 0, 4, 1, 0, 0, 0, 'e', 1, 0, 0, 0, 1, 0, 0, 0, 'f'}},
      {"first frame", FirstFrameFrame(), {1, 0, 0, 0, 5}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(EncodeFrame(test.frame), test.bytes) << test.name;
  }
}

// All sample frames are concatenated into one stream and fed in slices, so headers, lengths and
// payloads get split at every position the chunk sizes reach.
TEST(DriverProtocolTest, EveryFrameSurvivesBeingCutAnywhere) {
  Bytes stream;
  for (const Frame& frame : SampleFrames()) {
    const Bytes bytes = EncodeFrame(frame);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // A chunk of 1 cuts at every byte, while stream.size() delivers everything in a single Append.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
    FrameReader reader;
    std::vector<Frame> decoded;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      // The last slice is clamped to the bytes that remain.
      reader.Append(stream.data() + pos, std::min(chunk, stream.size() - pos));
      while (std::optional<Frame> frame = reader.Next()) decoded.push_back(*frame);
    }
    // Every complete frame is drained after each Append, so frames that arrive together come out
    // in stream order.
    EXPECT_FALSE(reader.failed()) << "chunk " << chunk;
    EXPECT_EQ(decoded, SampleFrames()) << "chunk " << chunk;
  }
}

// Each malformed stream is followed by a valid frame. The reader must not resynchronise on it:
// once failed, Next keeps returning nothing.
TEST(DriverProtocolTest, MalformedStreamsFailAndStayFailed) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The "over the limit" length is rejected from its header alone, with only one body byte
  // present. The "huge" field count is rejected while just one payload byte is left.
  const Case cases[] = {
      {"zero length", {0, 0, 0, 0}},
      {"length over the limit", {0x01, 0x00, 0x00, 0x04, 1}},
      {"unknown type", {1, 0, 0, 0, 99}},
      {"short hello", {5, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"long hello", {10, 0, 0, 0, 1, 1, 0, 0, 0, 2, 0, 0, 0, 0}},
      {"message without reply id", {4, 0, 0, 0, 2, 1, 0, 0}},
      {"channel longer than the frame", {14, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'x'}},
      {"report with missing field", {14, 0, 0, 0, 4, 1, 0, 0, 0, 'e', 2, 0, 0, 0, 0, 0, 0, 0}},
      {"report field count huge", {10, 0, 0, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
      {"first frame with payload", {2, 0, 0, 0, 5, 0}},
  };
  const Bytes valid = EncodeFrame(FirstFrameFrame());
  for (const Case& test : cases) {
    FrameReader reader;
    reader.Append(test.bytes.data(), test.bytes.size());
    reader.Append(valid.data(), valid.size());
    // Even with the valid frame fully buffered, nothing comes out.
    EXPECT_FALSE(reader.Next().has_value()) << test.name;
    EXPECT_TRUE(reader.failed()) << test.name;
    // Failure is sticky and is not cleared by asking again.
    EXPECT_FALSE(reader.Next().has_value()) << test.name;
  }
}

// A frame one byte short is held back without failing and is returned once its last byte arrives.
TEST(DriverProtocolTest, IncompleteFrameWaitsForMoreBytes) {
  const Bytes bytes = EncodeFrame(ReportFrame("event", {"a", "b"}));
  FrameReader reader;
  reader.Append(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_FALSE(reader.failed());
  reader.Append(&bytes.back(), 1);
  std::optional<Frame> frame = reader.Next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->fields, (std::vector<std::string>{"a", "b"}));
}

TEST(DriverProtocolTest, OnlyLoopbackAddressesParse) {
  struct Case {
    const char* address;
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {"127.0.0.1:1", 1},
      {"127.0.0.1:65535", 65535},
      {"127.0.0.1:08080", 8080},
      {"127.0.0.1:0", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:80x", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:123456", std::nullopt},
      {"localhost:80", std::nullopt},
      {"127.0.0.2:80", std::nullopt},
      {"0.0.0.0:80", std::nullopt},
      {"10.0.0.1:80", std::nullopt},
      {" 127.0.0.1:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ParseLoopbackAddress(test.address), test.port) << test.address;
  }
}

}  // namespace
}  // namespace kelvor::wire
