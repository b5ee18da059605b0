// The standard wire format, byte for byte.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace {

using codec_test::B;
using codec_test::Bytes;
using codec_test::Concat;
using codec_test::Outcome;
using codec_test::Text;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter::MethodCall;
using flutter::StandardMessageCodec;
using flutter::StandardMethodCodec;

// Both accessors return the process-wide codec singletons, so every test below shares one
// instance; CodecInstances at the end checks that the default and explicit serializers lead to
// that same object.
const StandardMessageCodec& MessageCodec() { return StandardMessageCodec::GetInstance(); }
const StandardMethodCodec& MethodCodec() { return StandardMethodCodec::GetInstance(); }

// The eight little-endian IEEE 754 bytes of 1.0, reused wherever a float64 payload follows its
// type byte and padding.
const Bytes kDoubleOne = B({0, 0, 0, 0, 0, 0, 0xf0, 0x3f});

// One table row, checked in both directions: encoding the value must give exactly these bytes, and
// decoding the bytes must give back an equal value.
struct WireCase {
  // Used by PrintTo and as the gtest parameter name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// gtest finds this overload by argument-dependent lookup and prints a failing case by name instead
// of dumping its raw bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireFormat : public testing::TestWithParam<WireCase> {};

// Compares the whole buffer, so a wrong width, byte order or padding byte anywhere fails the case.
TEST_P(WireFormat, EncodesToTheExactBytes) {
  auto encoded = MessageCodec().EncodeMessage(GetParam().value);
  // Stops the test before the dereference below when encoding returns null.
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(*encoded, GetParam().bytes);
}

// Equality checks the variant alternative as well as the value, so bytes tagged as int64 must not
// decode to an int32 or the reverse.
TEST_P(WireFormat, DecodesBackToTheValue) {
  auto decoded = MessageCodec().DecodeMessage(GetParam().bytes);
  ASSERT_NE(decoded, nullptr);
  // A float64 decodes to a double that must compare exactly equal, which holds here because every
  // double in the table is exactly representable.
  EXPECT_EQ(*decoded, GetParam().value);
}

// Each encoding starts with one type byte and stores numbers little-endian, so int32 0x12345678
// becomes 3, 0x78, 0x56, 0x34, 0x12. A scalar int32 is never padded (in "list" its bytes start at
// offset 3), but float64 and the typed 32- and 64-bit lists pad with zeros until their data starts
// at a multiple of the element width. For example, empty_int32_list still writes two zeros to get
// from offset 2 to offset 4. In "nested", the 6 at offset 12 is followed by three zeros so that
// 1.5 starts at offset 16.
INSTANTIATE_TEST_SUITE_P(
    EveryType, WireFormat,
    testing::Values(
        WireCase{"null", EncodableValue(), B({0})},
        WireCase{"true", EncodableValue(true), B({1})},
        WireCase{"false", EncodableValue(false), B({2})},
        WireCase{"int32", EncodableValue(int32_t{0x12345678}), B({3, 0x78, 0x56, 0x34, 0x12})},
        WireCase{"negative_int32", EncodableValue(int32_t{-2}), B({3, 0xfe, 0xff, 0xff, 0xff})},
        WireCase{"int64", EncodableValue(int64_t{0x0102030405060708}),
                 B({4, 8, 7, 6, 5, 4, 3, 2, 1})},
        WireCase{"negative_int64", EncodableValue(int64_t{-1}),
                 B({4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        // The type byte sits at 0, so seven bytes of padding reach offset 8.
        WireCase{"float64", EncodableValue(1.0), Concat({B({6, 0, 0, 0, 0, 0, 0, 0}), kDoubleOne})},
        WireCase{"negative_float64", EncodableValue(-2.5),
                 B({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xc0})},
        WireCase{"string", EncodableValue("hello"), Concat({B({7, 5}), Text("hello")})},
        WireCase{"empty_string", EncodableValue(""), B({7, 0})},
        WireCase{"utf8_string", EncodableValue("\xc3\xa9\xe2\x82\xac"),
                 B({7, 5, 0xc3, 0xa9, 0xe2, 0x82, 0xac})},
        WireCase{"uint8_list", EncodableValue(std::vector<uint8_t>{1, 2, 255}),
                 B({8, 3, 1, 2, 255})},
        WireCase{"int32_list", EncodableValue(std::vector<int32_t>{1, -1}),
                 B({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff})},
        WireCase{"empty_int32_list", EncodableValue(std::vector<int32_t>{}), B({9, 0, 0, 0})},
        WireCase{"int64_list", EncodableValue(std::vector<int64_t>{2}),
                 B({10, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})},
        WireCase{"float64_list", EncodableValue(std::vector<double>{0.5}),
                 B({11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f})},
        WireCase{"float32_list", EncodableValue(std::vector<float>{1.0f, -2.0f}),
                 B({14, 2, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0})},
        WireCase{"list", EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
                 B({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'})},
        WireCase{"empty_list", EncodableValue(EncodableList{}), B({12, 0})},
        // Keys go out in map order: by type first (int32 before string).
        WireCase{"map",
                 EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(true)},
                                             {EncodableValue(1), EncodableValue()}}),
                 B({13, 2, 3, 1, 0, 0, 0, 0, 7, 1, 'k', 1})},
        WireCase{"empty_map", EncodableValue(EncodableMap{}), B({13, 0})},
        WireCase{"nested",
                 EncodableValue(EncodableList{
                     EncodableValue(EncodableList{EncodableValue(true)}),
                     EncodableValue(EncodableMap{
                         {EncodableValue("a"), EncodableValue(EncodableList{EncodableValue(1.5)})}})}),
                 B({12, 2, 12, 1, 1, 13, 1, 7, 1, 'a', 12, 1, 6, 0, 0, 0,
                    0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
        // Alignment counts from the start of the message, not of the value.
        WireCase{"float64_after_list_header", EncodableValue(EncodableList{EncodableValue(true), EncodableValue(1.0)}),
                 Concat({B({12, 2, 1, 6, 0, 0, 0, 0}), kDoubleOne})},
        WireCase{"float64_already_aligned",
                 EncodableValue(EncodableList{EncodableValue(1), EncodableValue(1.0)}),
                 Concat({B({12, 2, 3, 1, 0, 0, 0, 6}), kDoubleOne})},
        WireCase{"int32_list_already_aligned",
                 EncodableValue(EncodableList{EncodableValue("ab"),
                                              EncodableValue(std::vector<int32_t>{7})}),
                 B({12, 2, 7, 2, 'a', 'b', 9, 1, 7, 0, 0, 0})},
        WireCase{"int64_list_after_list_header",
                 EncodableValue(EncodableList{EncodableValue(true),
                                              EncodableValue(std::vector<int64_t>{1})}),
                 B({12, 2, 1, 10, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        WireCase{"float32_list_after_list_header",
                 EncodableValue(EncodableList{EncodableValue(std::vector<float>{1.0f})}),
                 B({12, 1, 14, 1, 0, 0, 0x80, 0x3f})}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// One size on either side of a prefix-width boundary, together with the bytes expected right after
// the type byte.
struct SizeCase {
  size_t size;
  // Only the size prefix is stored, without the type byte, because the test slices it out of the
  // encoding at offset 1.
  Bytes prefix;
};

// Names a failing case by its size; a byte list this large would flood the output.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size; }

class SizePrefix : public testing::TestWithParam<SizeCase> {};

// A byte list and a list of true values are both checked because each of their elements encodes to
// one byte. The total length is then type byte plus prefix plus size, which pins the width of the
// prefix.
TEST_P(SizePrefix, ByteListAndListCarryTheSizeInTheRightWidth) {
  const SizeCase& c = GetParam();
  // Both values are built from c.size, so one row checks the prefix logic for the byte-list path
  // and for the container path.
  const EncodableValue values[] = {
      EncodableValue(std::vector<uint8_t>(c.size, 0x5a)),
      EncodableValue(EncodableList(c.size, EncodableValue(true))),
  };
  for (const EncodableValue& value : values) {
    auto encoded = MessageCodec().EncodeMessage(value);
    ASSERT_NE(encoded, nullptr);
    // For size 254 this is 1 + 3 + 254 = 258 bytes; a prefix one byte too short or too long fails
    // here before the slice below.
    ASSERT_EQ(encoded->size(), 1 + c.prefix.size() + c.size);
    // Copies only the prefix bytes, starting just after the type byte.
    EXPECT_EQ(Bytes(encoded->begin() + 1, encoded->begin() + 1 + c.prefix.size()), c.prefix);
    auto decoded = MessageCodec().DecodeMessage(*encoded);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, value);
  }
}

// Sizes up to 253 fit in one byte. From 254 to 65535 the marker 254 is followed by a 16-bit
// little-endian size, so 254 becomes 254, 254, 0. Above that comes 255 and a 32-bit size, so 65536
// becomes 255, 0, 0, 1, 0.
INSTANTIATE_TEST_SUITE_P(Boundaries, SizePrefix,
                         testing::Values(SizeCase{253, B({253})}, SizeCase{254, B({254, 254, 0})},
                                         SizeCase{65535, B({254, 0xff, 0xff})},
                                         SizeCase{65536, B({255, 0, 0, 1, 0})}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           // Decimal digits make a valid gtest name that is unique for each row.
                           return std::to_string(info.param.size);
                         });

// An empty buffer, even with a null pointer, decodes to a null value rather than to a failure.
TEST(MessageCodec, EmptyMessageIsNull) {
  auto decoded = MessageCodec().DecodeMessage(nullptr, 0);
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(decoded->IsNull());
}

// Checks only the round trip, not the bytes, for shapes that the table does not cover: list keys,
// an int64 key that needs more than 32 bits, and the same inner map reached twice.
TEST(MessageCodec, NestedMapsAndListsRoundTrip) {
  EncodableMap inner{{EncodableValue("numbers"), EncodableValue(std::vector<double>{1.25, -3})},
                     {EncodableValue(int64_t{1} << 40), EncodableValue(EncodableList{})}};
  EncodableValue value(EncodableList{
      EncodableValue(inner),
      EncodableValue(EncodableMap{{EncodableValue(EncodableList{EncodableValue(1)}),
                                   EncodableValue(inner)}}),
      EncodableValue(std::vector<float>{0.5f}), EncodableValue(std::vector<int64_t>{-7, 8})});
  auto encoded = MessageCodec().EncodeMessage(value);
  ASSERT_NE(encoded, nullptr);
  auto decoded = MessageCodec().DecodeMessage(*encoded);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, value);
}

// A string literal would otherwise match a bool constructor through the standard pointer-to-bool
// conversion; this checks that construction and assignment both select the std::string
// alternative.
TEST(EncodableValueTest, StringLiteralIsAStringNotABool) {
  EncodableValue value("on");
  ASSERT_TRUE(std::holds_alternative<std::string>(value));
  EXPECT_EQ(std::get<std::string>(value), "on");
  value = "off";
  EXPECT_EQ(std::get<std::string>(value), "off");
}

// LongValue widens either integer alternative to int64 and throws std::bad_variant_access for any
// other type, including a string that holds digits and a whole-number double.
TEST(EncodableValueTest, LongValueAcceptsBothIntegerWidths) {
  EXPECT_EQ(EncodableValue(int32_t{-5}).LongValue(), -5);
  EXPECT_EQ(EncodableValue(int64_t{1} << 40).LongValue(), int64_t{1} << 40);
  EXPECT_THROW(EncodableValue("5").LongValue(), std::bad_variant_access);
  EXPECT_THROW(EncodableValue(5.0).LongValue(), std::bad_variant_access);
}

// Keys are sorted by alternative first and by value within an alternative, with lists compared
// element by element. The values therefore come out as 6 (key 1), 3 (key 2), 4 ("a"), 1 ("b"), 5
// ([1,2]) and 2 ([1,3]).
TEST(EncodableValueTest, MapKeysOrderByTypeThenValue) {
  EncodableMap map{{EncodableValue("b"), EncodableValue(1)},
                   {EncodableValue(EncodableList{EncodableValue(1), EncodableValue(3)}), EncodableValue(2)},
                   {EncodableValue(2), EncodableValue(3)},
                   {EncodableValue("a"), EncodableValue(4)},
                   {EncodableValue(EncodableList{EncodableValue(1), EncodableValue(2)}), EncodableValue(5)},
                   {EncodableValue(1), EncodableValue(6)}};
  std::vector<int32_t> order;
  for (const auto& [key, value] : map) order.push_back(std::get<int32_t>(value));
  EXPECT_EQ(order, (std::vector<int32_t>{6, 3, 4, 1, 5, 2}));
  EXPECT_EQ(map.at(EncodableValue("a")), EncodableValue(4));
  // An int64 1 is a different key from the int32 1 in the map, because the alternatives differ.
  EXPECT_EQ(map.count(EncodableValue(int64_t{1})), 0u);
}

// A method call encodes as a string holding the name, followed by the argument value. Null
// arguments and a null pointer give the same trailing 0 byte.
TEST(MethodCodecCalls, EncodeToNameThenArguments) {
  struct Case {
    const char* method;
    // Held by unique_ptr because MethodCall takes ownership of its arguments, and nullptr is a
    // separate case.
    std::unique_ptr<EncodableValue> arguments;
    Bytes bytes;
  };
  Case cases[] = {
      {"listen", std::make_unique<EncodableValue>(), Concat({B({7, 6}), Text("listen"), B({0})})},
      {"listen", nullptr, Concat({B({7, 6}), Text("listen"), B({0})})},
      {"start",
       std::make_unique<EncodableValue>(EncodableMap{{EncodableValue("a"), EncodableValue(1)}}),
       Concat({B({7, 5}), Text("start"), B({13, 1, 7, 1, 'a', 3, 1, 0, 0, 0})})},
      {"m", std::make_unique<EncodableValue>(1.0),
       Concat({B({7, 1, 'm', 6, 0, 0, 0, 0}), kDoubleOne})},
  };
  // Iterates by non-const reference because the arguments are moved out of each case.
  for (Case& c : cases) {
    SCOPED_TRACE(c.method);
    const bool has_arguments = c.arguments != nullptr;
    // The copy has to be taken before the move below, which leaves c.arguments null.
    const EncodableValue expected_arguments = has_arguments ? *c.arguments : EncodableValue();
    MethodCall<EncodableValue> call(c.method, std::move(c.arguments));
    auto encoded = MethodCodec().EncodeMethodCall(call);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(*encoded, c.bytes);

    // Decoding always yields a non-null arguments pointer, which holds a null value when the call
    // had none; that is why expected_arguments falls back to EncodableValue().
    auto decoded = MethodCodec().DecodeMethodCall(c.bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->method_name(), c.method);
    ASSERT_NE(decoded->arguments(), nullptr);
    EXPECT_EQ(*decoded->arguments(), expected_arguments);
  }
}

// A success envelope is 0 followed by the value. An error envelope is 1 followed by the code, the
// message and the details, and any of the last two that are absent are written as a 0 null byte.
TEST(MethodCodecEnvelopes, EncodeSuccessAndError) {
  const EncodableValue ok("ok");
  const EncodableValue seven(7);
  const EncodableValue one(1.0);
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(), B({0, 0}));
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(&ok), B({0, 7, 2, 'o', 'k'}));
  // Alignment counts across the envelope byte: the 6 sits at offset 1, so six zeros follow before
  // the double at offset 8.
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(&one), Concat({B({0, 6, 0, 0, 0, 0, 0, 0}), kDoubleOne}));
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E", "msg", &seven),
            B({1, 7, 1, 'E', 7, 3, 'm', 's', 'g', 3, 7, 0, 0, 0}));
  // An empty message travels as null.
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E"), B({1, 7, 1, 'E', 0, 0}));
}

// An empty reply counts as not implemented, and any trailing stack-trace string after the details
// leaves the code and message unchanged.
TEST(MethodCodecEnvelopes, DecodeEachKindOfReply) {
  struct Case {
    const char* name;
    Bytes reply;
    Outcome::Kind kind;
    // nullopt stands for no value being recorded, which the test expects for a null success and
    // for absent error details.
    std::optional<EncodableValue> value;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"not_implemented", Bytes{}, Outcome::kNotImplemented, std::nullopt, "", ""},
      {"success_null", B({0, 0}), Outcome::kSuccess, std::nullopt, "", ""},
      {"success_value", B({0, 7, 2, 'o', 'k'}), Outcome::kSuccess, EncodableValue("ok"), "", ""},
      {"error_with_details", B({1, 7, 1, 'E', 7, 3, 'm', 's', 'g', 3, 7, 0, 0, 0}), Outcome::kError,
       EncodableValue(7), "E", "msg"},
      {"error_null_message", B({1, 7, 1, 'E', 0, 0}), Outcome::kError, std::nullopt, "E", ""},
      {"error_with_stack_trace", Concat({B({1, 7, 1, 'E', 0, 0, 7, 2}), Text("at")}),
       Outcome::kError, std::nullopt, "E", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    auto result = codec_test::Recorder(&outcome);
    // Returns true for each of these replies, the empty one included.
    ASSERT_TRUE(MethodCodec().DecodeAndProcessResponseEnvelope(c.reply.data(), c.reply.size(), &result));
    EXPECT_EQ(outcome.kind, c.kind);
    // Each reply must reach the result exactly once, whatever its kind.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
  }
}

// Once the first answer has been recorded, later Success, NotImplemented or Error calls leave the
// outcome untouched.
TEST(MethodResultOnce, OnlyTheFirstAnswerCounts) {
  Outcome outcome;
  auto result = codec_test::Recorder(&outcome);
  result.Error("E", "first");
  result.Success(EncodableValue(1));
  result.NotImplemented();
  result.Error("F");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.kind, Outcome::kError);
  EXPECT_EQ(outcome.message, "first");
}

// Passing null selects the default serializer, so both spellings must return the one codec built
// for it.
TEST(CodecInstances, OnePerSerializerForTheProcess) {
  EXPECT_EQ(&StandardMessageCodec::GetInstance(), &StandardMessageCodec::GetInstance(nullptr));
  EXPECT_EQ(&StandardMessageCodec::GetInstance(),
            &StandardMessageCodec::GetInstance(&flutter::StandardCodecSerializer::GetInstance()));
  EXPECT_EQ(&StandardMethodCodec::GetInstance(), &StandardMethodCodec::GetInstance(nullptr));
}

}  // namespace
