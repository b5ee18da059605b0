// The API codec's six custom types: their exact bytes, reading them back at
// any depth, and malformed custom values refused as failed decodes.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/byte_buffer_streams.h>
#include <flutter/encodable_value.h>
#include <flutter/standard_message_codec.h>

#include "fake_messenger.h"
#include "pigeon_codec.h"
#include "vpn_manager_types.h"

namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using plugin_test::B;
using plugin_test::Bytes;
using namespace vpn_plugin;

// Joins byte pieces in order. It splices the shared field-error bytes into larger expected
// messages.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A failed encode returns null. Mapping it to an empty vector lets EXPECT_EQ report a byte
// mismatch instead of dereferencing null.
Bytes Encode(const EncodableValue& value) {
  std::unique_ptr<Bytes> bytes = GetApiCodec().EncodeMessage(value);
  return bytes ? *bytes : Bytes{};
}

template <typename T>
const T& As(const EncodableValue& value) {
  // Unwraps the std::any inside a CustomEncodableValue and casts it by reference. A non-custom
  // value throws std::bad_variant_access and a value of another type throws std::bad_any_cast, and
  // either one fails the test.
  return std::any_cast<const T&>(static_cast<const std::any&>(std::get<CustomEncodableValue>(value)));
}

template <typename Enum>
int32_t Number(const EncodableValue& value) {
  // Compares enumerations by their underlying number, so values beyond the named enumerators can
  // be checked.
  return static_cast<int32_t>(As<Enum>(value));
}

EncodableValue Custom(std::any value) { return EncodableValue(CustomEncodableValue(std::move(value))); }

// PlatformFieldError{3, 4} and its bytes.
const PlatformFieldError kFieldError{static_cast<PlatformFieldErrorCode>(3),
                                     static_cast<PlatformFieldName>(4)};
// Read with the standard codec's tags: 134 is the field-error type, followed by 12 for a list of 2
// items. Then come 131 and 132 for the code and the name, each as tag 3 (int32) with four
// little-endian bytes holding 3 and 4.
const Bytes kFieldErrorBytes = B({134, 12, 2, 131, 3, 3, 0, 0, 0, 132, 3, 4, 0, 0, 0});

// One table row: the gtest name, the value to encode, and the exact bytes expected.
struct WriteCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// Lets gtest print a failing case by its name rather than dumping the value and bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class PigeonCodecWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(PigeonCodecWriteTest, WritesTheExactBytes) {
  EXPECT_EQ(Encode(GetParam().value), GetParam().bytes);
}

// Each custom value is written as its type byte and then a standard value: 129 state, 130 error
// code, 131 field-error code, 132 field name, 133 error response, 134 field error. Enumerations
// are written as int32 (tag 3, little-endian), so 258 becomes 2, 1, 0, 0 and -1 becomes four 0xff
// bytes. The two structs are written as a two-item list, with null for an unset optional. Numbers
// outside the named enumerators are written unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PigeonCodecWriteTest,
    testing::Values(
        WriteCase{"StateConnected", Custom(VpnManagerState::kConnected), B({129, 3, 2, 0, 0, 0})},
        WriteCase{"StateBeyondTheNamedOnes", Custom(static_cast<VpnManagerState>(7)),
                  B({129, 3, 7, 0, 0, 0})},
        WriteCase{"ErrorCode", Custom(static_cast<PlatformErrorCode>(-1)),
                  B({130, 3, 0xff, 0xff, 0xff, 0xff})},
        WriteCase{"FieldErrorCode", Custom(static_cast<PlatformFieldErrorCode>(258)),
                  B({131, 3, 2, 1, 0, 0})},
        WriteCase{"FieldName", Custom(static_cast<PlatformFieldName>(5)), B({132, 3, 5, 0, 0, 0})},
        WriteCase{"EmptyErrorResponse", Custom(PlatformErrorResponse{}), B({133, 12, 2, 0, 0})},
        WriteCase{"FullErrorResponse",
                  Custom(PlatformErrorResponse{static_cast<PlatformErrorCode>(9),
                                               EncodableList{Custom(kFieldError), EncodableValue(1)}}),
                  Concat({B({133, 12, 2, 130, 3, 9, 0, 0, 0, 12, 2}), kFieldErrorBytes,
                          B({3, 1, 0, 0, 0})})},
        WriteCase{"FieldError", Custom(kFieldError), kFieldErrorBytes},
        // Inside standard containers every custom value is still ours.
        WriteCase{"NestedInListAndMap",
                  EncodableValue(EncodableList{
                      EncodableValue(EncodableMap{
                          {EncodableValue("s"), Custom(VpnManagerState::kConnecting)}}),
                      Custom(kFieldError)}),
                  Concat({B({12, 2, 13, 1, 7, 1, 's', 129, 3, 1, 0, 0, 0}), kFieldErrorBytes})},
        // Standard values are the standard serializer's.
        WriteCase{"StandardValues", EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
                  B({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'})}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(PigeonCodecTest, AnUnknownCustomValueCannotBeWritten) {
  // A custom value holding a type the codec does not know makes the encode return null instead of
  // writing partial bytes.
  EXPECT_EQ(GetApiCodec().EncodeMessage(Custom(std::string("not ours"))), nullptr);
}

// Every custom type read back, nested in a map inside a list, gives the
// numbers and fields it was written with.
TEST(PigeonCodecTest, ReadsEveryCustomTypeBackAtDepth) {
  // Holds one of each custom type: an empty response, and a response nesting a field error. All
  // sit inside a map inside a list, so reading must recurse through standard containers and custom
  // values alike.
  const EncodableValue written(EncodableList{EncodableValue(EncodableMap{
      {EncodableValue("state"), Custom(static_cast<VpnManagerState>(2))},
      {EncodableValue("code"), Custom(static_cast<PlatformErrorCode>(-4))},
      {EncodableValue("field"), Custom(static_cast<PlatformFieldErrorCode>(6))},
      {EncodableValue("name"), Custom(static_cast<PlatformFieldName>(8))},
      {EncodableValue("response"),
       Custom(PlatformErrorResponse{static_cast<PlatformErrorCode>(3),
                                    EncodableList{Custom(kFieldError)}})},
      {EncodableValue("empty"), Custom(PlatformErrorResponse{})},
      {EncodableValue("error"), Custom(kFieldError)}})});
  // Decodes the bytes just encoded. A null here means the round trip itself failed.
  std::unique_ptr<EncodableValue> read = GetApiCodec().DecodeMessage(Encode(written));
  ASSERT_NE(read, nullptr);
  // at() throws if a key is missing, which would fail the test rather than read a wrong value.
  const auto& map = std::get<EncodableMap>(std::get<EncodableList>(*read).at(0));
  auto at = [&map](const char* key) -> const EncodableValue& { return map.at(EncodableValue(key)); };

  EXPECT_EQ(Number<VpnManagerState>(at("state")), 2);
  EXPECT_EQ(Number<PlatformErrorCode>(at("code")), -4);
  EXPECT_EQ(Number<PlatformFieldErrorCode>(at("field")), 6);
  EXPECT_EQ(Number<PlatformFieldName>(at("name")), 8);

  const auto& response = As<PlatformErrorResponse>(at("response"));
  // Both optionals of the response were set when it was written, so both must come back set.
  ASSERT_TRUE(response.code.has_value());
  EXPECT_EQ(static_cast<int32_t>(*response.code), 3);
  ASSERT_TRUE(response.field_errors.has_value());
  ASSERT_EQ(response.field_errors->size(), 1u);
  // The nested field error must come back as a PlatformFieldError inside the list, not as a plain
  // list.
  const auto& nested = As<PlatformFieldError>(response.field_errors->at(0));
  EXPECT_EQ(static_cast<int32_t>(nested.code), 3);
  EXPECT_EQ(static_cast<int32_t>(nested.field_name), 4);

  // An empty response must read back with both optionals unset, not as zero or an empty list.
  const auto& empty = As<PlatformErrorResponse>(at("empty"));
  EXPECT_FALSE(empty.code.has_value());
  EXPECT_FALSE(empty.field_errors.has_value());

  const auto& error = As<PlatformFieldError>(at("error"));
  EXPECT_EQ(static_cast<int32_t>(error.code), 3);
  EXPECT_EQ(static_cast<int32_t>(error.field_name), 4);
}

// A table row: gtest name, raw bytes for a state, and the number expected from them.
struct EnumReadCase {
  const char* name;
  Bytes bytes;
  std::optional<int32_t> number;  // nullopt: reads as null
};

void PrintTo(const EnumReadCase& c, std::ostream* os) { *os << c.name; }

class PigeonCodecEnumReadTest : public testing::TestWithParam<EnumReadCase> {};

TEST_P(PigeonCodecEnumReadTest, ReadsTheNumberOrNull) {
  std::unique_ptr<EncodableValue> read = GetApiCodec().DecodeMessage(GetParam().bytes);
  ASSERT_NE(read, nullptr);
  // A null after the state's type byte reads as a null value, not as a state.
  if (!GetParam().number) {
    EXPECT_TRUE(read->IsNull());
    return;
  }
  EXPECT_EQ(Number<VpnManagerState>(*read), *GetParam().number);
}

// A state may arrive as int32 (tag 3) or as int64 (tag 4). An int64 is accepted while it fits 32
// bits, down to INT32_MIN, whose little-endian bytes are 0, 0, 0, 0x80 and then four 0xff.
INSTANTIATE_TEST_SUITE_P(
    Table, PigeonCodecEnumReadTest,
    testing::Values(
        EnumReadCase{"Int32", B({129, 3, 1, 0, 0, 0}), 1},
        EnumReadCase{"Int64InRange", B({129, 4, 2, 0, 0, 0, 0, 0, 0, 0}), 2},
        EnumReadCase{"Int64Lowest", B({129, 4, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff}), INT32_MIN},
        EnumReadCase{"Null", B({129, 0}), std::nullopt}),
    [](const testing::TestParamInfo<EnumReadCase>& info) { return info.param.name; });

// why holds what() texts: those of std::bad_variant_access, std::bad_any_cast and vector::at's
// std::out_of_range as the standard library in use words them, plus the serializer's own range
// error.
struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* why;  // the failure the serializer names
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Each case is checked twice, against the serializer directly and against the codec, to tell the
// thrown failure from the codec's answer.
class PigeonCodecMalformedTest : public testing::TestWithParam<MalformedCase> {};

// The serializer names the failure; the codec answers no value, and nothing
// is thrown past it.
TEST_P(PigeonCodecMalformedTest, IsAFailedDecode) {
  const Bytes& bytes = GetParam().bytes;
  // Driving the serializer on a reader directly lets the thrown exception be caught and its text
  // compared.
  flutter::ByteBufferStreamReader reader(bytes.data(), bytes.size());
  try {
    // ReadValue must throw for every case. Reaching the next line means it accepted malformed
    // bytes.
    PigeonInternalCodecSerializer::GetInstance().ReadValue(&reader);
    ADD_FAILURE() << "read without an error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), GetParam().why);
  }
  std::unique_ptr<EncodableValue> read;
  // The same bytes through the codec must give null without an exception, so the codec absorbs the
  // serializer's failure.
  EXPECT_NO_THROW(read = GetApiCodec().DecodeMessage(bytes));
  EXPECT_EQ(read, nullptr);
}

// Out-of-range examples: bytes 0, 0, 0, 0, 1, 0, 0, 0 are 4294967296, one past the int32 range.
// The name's eight bytes are -2147483649, one below INT32_MIN. Swapped or mistyped struct items
// fail the any cast. Too-short lists fail the subscript, and non-list or null items fail the
// variant access.
INSTANTIATE_TEST_SUITE_P(
    Table, PigeonCodecMalformedTest,
    testing::Values(
        MalformedCase{"StateAsString", B({129, 7, 1, 'a'}), "bad variant access"},
        MalformedCase{"StateAsDouble", B({129, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}),
                      "bad variant access"},
        // A 64-bit number is not cut down to the enumeration's 32 bits.
        MalformedCase{"StatePast32Bits", B({129, 4, 0, 0, 0, 0, 1, 0, 0, 0}),
                      "enumeration number out of range"},
        MalformedCase{"FieldNameBelow32Bits", B({132, 4, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff}),
                      "enumeration number out of range"},
        MalformedCase{"ResponseNotAList", B({133, 3, 1, 0, 0, 0}), "bad variant access"},
        MalformedCase{"ResponseOneItem", B({133, 12, 1, 0}), "invalid vector subscript"},
        MalformedCase{"ResponseCodeNotCustom", B({133, 12, 2, 3, 1, 0, 0, 0, 0}), "bad variant access"},
        MalformedCase{"ResponseCodeOfAnotherType", B({133, 12, 2, 131, 3, 1, 0, 0, 0, 0}),
                      "bad any cast"},
        MalformedCase{"ResponseFieldErrorsNotAList", B({133, 12, 2, 0, 7, 1, 'x'}),
                      "bad variant access"},
        MalformedCase{"FieldErrorNotAList", B({134, 0}), "bad variant access"},
        MalformedCase{"FieldErrorOneItem", B({134, 12, 1, 131, 3, 1, 0, 0, 0}),
                      "invalid vector subscript"},
        MalformedCase{"FieldErrorItemsSwapped",
                      B({134, 12, 2, 132, 3, 1, 0, 0, 0, 131, 3, 1, 0, 0, 0}), "bad any cast"},
        MalformedCase{"FieldErrorNullCode", B({134, 12, 2, 0, 132, 3, 1, 0, 0, 0}),
                      "bad variant access"},
        // Deep inside standard containers a bad custom value still fails
        // the whole message.
        MalformedCase{"NestedBadState", B({12, 1, 13, 1, 7, 1, 'k', 129, 7, 0}), "bad variant access"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(PigeonCodecTest, TruncatedCustomValuesAndUnknownTypesFailToDecode) {
  // Each is cut short or starts with an unknown type byte: 129 with nothing after it, an int32
  // with two of its four bytes, and a field-error list that ends after its first type byte. The
  // last two are 135, one past the last custom type, and 200.
  for (const Bytes& bytes : {B({129}), B({129, 3, 1, 0}), B({134, 12, 2, 131}), B({135, 0}), B({200})}) {
    std::unique_ptr<EncodableValue> read;
    EXPECT_NO_THROW(read = GetApiCodec().DecodeMessage(bytes));
    EXPECT_EQ(read, nullptr) << "first byte " << int(bytes[0]) << ", " << bytes.size() << " bytes";
  }
}

TEST(PigeonCodecTest, OneCodecForTheProcess) {
  // GetApiCodec returns one shared instance each time, and that instance is not the standard
  // codec's.
  EXPECT_EQ(&GetApiCodec(), &GetApiCodec());
  EXPECT_NE(&GetApiCodec(), &flutter::StandardMessageCodec::GetInstance());
}

}  // namespace
