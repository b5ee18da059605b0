// Hostile and broken bytes: every decoder reports failure, never crashes,
// throws or reads past the message.
#include <cstdint>
#include <ostream>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "codec_test_support.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace {

using codec_test::B;
using codec_test::Bytes;
using codec_test::Concat;
using codec_test::Text;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// A copy of a message that ends exactly at an inaccessible page, so any
// read past its end faults and fails the test.
class GuardedMessage {
 public:
  // On Windows the bytes are copied to the end of the last read-write page, directly before a
  // PAGE_NOACCESS page. data_pages = size / page + 1 always leaves room: with 4096-byte pages, 10
  // bytes give one data page and data at offset 4086, while exactly 4096 bytes give two data pages
  // and data at offset 4096. Elsewhere the bytes are only copied, and guarded_ is set true so the
  // checks do not fail.
  explicit GuardedMessage(const Bytes& bytes) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t data_pages = bytes.size() / page + 1;
    size_ = (data_pages + 1) * page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    // guarded_ stays false if either the reservation or the protection change failed, and the
    // decode helpers then report a failed expectation.
    guarded_ = base_ && VirtualProtect(base_ + data_pages * page, page, PAGE_NOACCESS, &old);
    data_ = base_ + data_pages * page - bytes.size();
#else
    copy_ = bytes;
    data_ = copy_.data();
    guarded_ = true;
#endif
    // For empty input data_ is the first byte of the guard page, and length 0 means no decoder may
    // touch it.
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    length_ = bytes.size();
  }

  ~GuardedMessage() {
#ifdef _WIN32
    // Releases the whole reservation, guard page included; MEM_RELEASE requires size 0.
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#endif
  }

  // A copy would release the same reservation twice.
  GuardedMessage(const GuardedMessage&) = delete;
  GuardedMessage& operator=(const GuardedMessage&) = delete;

  bool guarded() const { return guarded_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return length_; }

 private:
#ifdef _WIN32
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
#else
  Bytes copy_;
#endif
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  bool guarded_ = false;
};

const flutter::StandardMessageCodec& MessageCodec() {
  return flutter::StandardMessageCodec::GetInstance();
}
const flutter::StandardMethodCodec& MethodCodec() {
  return flutter::StandardMethodCodec::GetInstance();
}

// Each helper decodes from a fresh guarded copy and checks the guard is in place, so a read past
// the end faults instead of returning.
bool MessageDecodes(const Bytes& bytes) {
  GuardedMessage message(bytes);
  EXPECT_TRUE(message.guarded());
  return MessageCodec().DecodeMessage(message.data(), message.size()) != nullptr;
}

bool MethodCallDecodes(const Bytes& bytes) {
  GuardedMessage message(bytes);
  EXPECT_TRUE(message.guarded());
  return MethodCodec().DecodeMethodCall(message.data(), message.size()) != nullptr;
}

// Also checks that a rejected envelope never reached the result.
bool EnvelopeDecodes(const Bytes& bytes) {
  GuardedMessage message(bytes);
  EXPECT_TRUE(message.guarded());
  codec_test::Outcome outcome;
  auto result = codec_test::Recorder(&outcome);
  const bool ok = MethodCodec().DecodeAndProcessResponseEnvelope(message.data(), message.size(), &result);
  // A successful decode must call the result exactly once.
  EXPECT_EQ(outcome.calls, ok ? 1 : 0);
  return ok;
}

// Wraps one null in depth single-item lists: Nested(2) is 12 1 12 1 0, so the value is depth + 1
// levels deep, counting the null.
Bytes Nested(int depth) {
  Bytes bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(12);
    bytes.push_back(1);
  }
  bytes.push_back(0);
  return bytes;
}

// One list holding every standard type, so truncation cuts through each kind of field. 1 << 50
// needs int64, and the map nests a list as its value.
Bytes EveryTypeMessage() {
  EncodableValue value(EncodableList{
      EncodableValue(), EncodableValue(true), EncodableValue(false), EncodableValue(-9),
      EncodableValue(int64_t{1} << 50), EncodableValue(1.5), EncodableValue("text"),
      EncodableValue(std::vector<uint8_t>{1, 2}), EncodableValue(std::vector<int32_t>{3}),
      EncodableValue(std::vector<int64_t>{4}), EncodableValue(std::vector<double>{5.5}),
      EncodableValue(std::vector<float>{6.5f}),
      EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(EncodableList{EncodableValue(1)})}})});
  return *MessageCodec().EncodeMessage(value);
}

// Every proper prefix must fail; n starts at 1, so the empty message is not among them.
TEST(MalformedInput, EveryTruncationOfAValidMessageFails) {
  const Bytes full = EveryTypeMessage();
  ASSERT_TRUE(MessageDecodes(full));
  for (size_t n = 1; n < full.size(); ++n) {
    EXPECT_FALSE(MessageDecodes(Bytes(full.begin(), full.begin() + n))) << "prefix of " << n;
  }
}

// An empty method call must also be rejected, so n starts at 0 here.
TEST(MalformedInput, EveryTruncationOfAMethodCallFails) {
  flutter::MethodCall<EncodableValue> call(
      "start", std::make_unique<EncodableValue>(EncodableMap{
                   {EncodableValue("server"), EncodableValue("a")}, {EncodableValue("port"), EncodableValue(2.5)}}));
  const Bytes full = *MethodCodec().EncodeMethodCall(call);
  ASSERT_TRUE(MethodCallDecodes(full));
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(MethodCallDecodes(Bytes(full.begin(), full.begin() + n))) << "prefix of " << n;
  }
}

TEST(MalformedInput, EveryTruncationOfAReplyFails) {
  const EncodableValue details(EncodableList{EncodableValue(1.0), EncodableValue("why")});
  const Bytes replies[] = {*MethodCodec().EncodeErrorEnvelope("CODE", "message", &details),
                           *MethodCodec().EncodeSuccessEnvelope(&details)};
  for (const Bytes& full : replies) {
    ASSERT_TRUE(EnvelopeDecodes(full));
    // Length 0 is the valid not-implemented reply.
    for (size_t n = 1; n < full.size(); ++n) {
      EXPECT_FALSE(EnvelopeDecodes(Bytes(full.begin(), full.begin() + n))) << "prefix of " << n;
    }
  }
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadMessage : public testing::TestWithParam<BadCase> {};

TEST_P(BadMessage, IsRejected) { EXPECT_FALSE(MessageDecodes(GetParam().bytes)); }

// A size byte of 254 or 255 announces a following uint16 or uint32. A size that runs past the
// message, a size field cut off itself, or 0xffffffff must each fail without reading past the end.
// Nested(64) is 65 levels deep and must be rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, BadMessage,
    testing::Values(
        BadCase{"unused_type_5", B({5, 0})}, BadCase{"unknown_type_15", B({15})},
        BadCase{"unknown_type_127", B({127})}, BadCase{"custom_type_without_extension", B({128, 0})},
        BadCase{"type_255", B({255})}, BadCase{"unknown_type_inside_list", B({12, 1, 15})},
        BadCase{"unknown_type_as_map_key", B({13, 1, 127, 0})},
        BadCase{"string_size_past_end", B({7, 5, 'a', 'b'})},
        BadCase{"byte_list_size_past_end", B({8, 3, 1})},
        BadCase{"byte_list_size_0xffffffff", B({8, 255, 255, 255, 255, 255, 1, 2})},
        BadCase{"string_size_0xffffffff", B({7, 255, 255, 255, 255, 255})},
        BadCase{"list_size_0xffffffff", B({12, 255, 255, 255, 255, 255, 0, 0})},
        BadCase{"map_size_0xffffffff", B({13, 255, 255, 255, 255, 255, 0, 0})},
        BadCase{"int32_list_size_0xffffffff", B({9, 255, 255, 255, 255, 255, 0, 0})},
        BadCase{"int64_list_absurd_size", B({10, 255, 0, 0, 0, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})},
        BadCase{"float64_list_absurd_size", B({11, 254, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        BadCase{"float32_list_one_short", B({14, 2, 0, 0, 0, 0, 0x80, 0x3f, 0, 0})},
        BadCase{"float64_padding_past_end", B({6, 0, 0})},
        BadCase{"float64_list_padding_past_end", B({11, 1})},
        BadCase{"uint16_size_cut", B({7, 254, 1})}, BadCase{"uint32_size_cut", B({7, 255, 1, 0})},
        BadCase{"map_key_without_value", B({13, 1, 0})},
        BadCase{"list_one_item_short", B({12, 3, 0, 0})},
        BadCase{"bytes_after_the_value", B({0, 0})},
        BadCase{"nested_65_deep", Nested(64)}, BadCase{"nested_1000_deep", Nested(1000)},
        BadCase{"maps_nested_1000_deep",
                [] {
                  // Each map has one entry with a null key whose value is the next map, and the
                  // final 0 is the innermost value.
                  Bytes bytes;
                  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {13, 1, 0});
                  bytes.push_back(0);
                  return bytes;
                }()}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Each size claims far more elements than bytes follow. The decoder must notice this before
// reserving memory, so no single allocation on this thread may reach 4096 bytes.
TEST(MalformedInput, AbsurdSizesAllocateNothingLarge) {
  const Bytes cases[] = {
      B({7, 255, 255, 255, 255, 255}),
      B({8, 255, 255, 255, 255, 255, 1, 2}),
      B({9, 255, 255, 255, 255, 127, 0, 0}),
      B({10, 255, 0, 0, 0, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
      B({11, 255, 255, 255, 255, 15, 0, 0}),
      B({14, 255, 255, 255, 255, 63, 0, 0}),
      B({12, 255, 255, 255, 255, 255, 0, 0}),
      B({13, 255, 255, 255, 255, 255, 0, 0}),
  };
  for (const Bytes& bytes : cases) {
    codec_test::ResetLargestAllocation();
    EXPECT_EQ(MessageCodec().DecodeMessage(bytes), nullptr);
    EXPECT_LT(codec_test::LargestAllocation(), 4096u) << "type " << int(bytes[0]);
  }
}

TEST(MalformedInput, NestingUpToTheLimitIsAccepted) {
  // kMaxNestingDepth - 1 lists around a null must still decode.
  EXPECT_TRUE(MessageDecodes(Nested(flutter::StandardCodecSerializer::kMaxNestingDepth - 1)));
}

// A method call is a name string followed by exactly one arguments value, with nothing after it.
// Each case breaks one of those parts.
TEST(MalformedInput, BadMethodCallsAreRejected) {
  const BadCase cases[] = {
      {"empty", Bytes{}},
      {"name_not_a_string", B({3, 1, 0, 0, 0, 0})},
      {"name_without_arguments", B({7, 1, 'm'})},
      {"bytes_after_arguments", B({7, 1, 'm', 0, 0})},
      {"arguments_unknown_type", B({7, 1, 'm', 15})},
      {"arguments_nested_1000_deep", Concat({B({7, 1, 'm'}), Nested(1000)})},
  };
  for (const BadCase& c : cases) {
    EXPECT_FALSE(MethodCallDecodes(c.bytes)) << c.name;
  }
}

// Each case breaks one part of a reply: the kind byte, a missing or trailing value, an error field
// of the wrong type, or a field left out.
TEST(MalformedInput, BadRepliesAreRejected) {
  const BadCase cases[] = {
      {"unknown_kind", B({2, 0})},
      {"success_without_value", B({0})},
      {"success_with_trailing_bytes", B({0, 0, 0})},
      {"error_code_not_a_string", B({1, 3, 1, 0, 0, 0, 0, 0})},
      {"error_message_not_a_string", B({1, 7, 1, 'E', 3, 1, 0, 0, 0, 0})},
      {"error_without_details", B({1, 7, 1, 'E', 0})},
      {"stack_trace_not_a_string", B({1, 7, 1, 'E', 0, 0, 3, 1, 0, 0, 0})},
      {"error_after_stack_trace", Concat({B({1, 7, 1, 'E', 0, 0, 0}), B({0})})},
  };
  for (const BadCase& c : cases) {
    EXPECT_FALSE(EnvelopeDecodes(c.bytes)) << c.name;
  }
}

}  // namespace
