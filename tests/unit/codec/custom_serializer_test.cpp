// Extending the standard serializer with a type of our own, as the plug-in
// does for its enumerations and records.
#include <any>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace {

using codec_test::B;
using codec_test::Bytes;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The custom value; it travels inside CustomEncodableValue as a std::any.
struct Point {
  int32_t x;
  int32_t y;
};

// Points travel as type 130 followed by the standard list [x, y].
class PointSerializer : public flutter::StandardCodecSerializer {
 public:
  // The type byte written before a point. ReadValueOfType claims only this byte and hands every
  // other one to the base.
  static constexpr uint8_t kPointType = 130;

  // One shared instance, because the codec GetInstance calls key their codecs on the serializer's
  // address, and the same pointer always gives the same codec.
  static const PointSerializer& Instance() {
    static const PointSerializer instance;
    return instance;
  }

  // Anything that is not a CustomEncodableValue holding a Point falls through to the base,
  // including custom values of other types, which the base cannot write. The fields go back
  // through this WriteValue, so the list and its ints get the standard encoding.
  void WriteValue(const EncodableValue& value, flutter::ByteStreamWriter* stream) const override {
    if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) {
      // any_cast on a pointer returns null for another held type instead of throwing.
      if (const auto* point = std::any_cast<Point>(&static_cast<const std::any&>(*custom))) {
        stream->WriteByte(kPointType);
        WriteValue(EncodableValue(EncodableList{EncodableValue(point->x), EncodableValue(point->y)}),
                   stream);
        return;
      }
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }

 protected:
  // The base calls this after reading a type byte. ReadValue reads the next complete value and
  // dispatches back here for any nested type.
  EncodableValue ReadValueOfType(uint8_t type, flutter::ByteStreamReader* stream) const override {
    if (type != kPointType) return StandardCodecSerializer::ReadValueOfType(type, stream);
    // Wrong shapes throw bad_variant_access or out_of_range, as such
    // serializers do; the codec reports them as a failed decode.
    const EncodableValue fields = ReadValue(stream);
    const auto& list = std::get<EncodableList>(fields);
    return CustomEncodableValue(Point{std::get<int32_t>(list.at(0)), std::get<int32_t>(list.at(1))});
  }
};

const flutter::StandardMessageCodec& PointCodec() {
  return flutter::StandardMessageCodec::GetInstance(&PointSerializer::Instance());
}

Point AsPoint(const EncodableValue& value) {
  return std::any_cast<Point>(static_cast<const std::any&>(std::get<CustomEncodableValue>(value)));
}

// Point{2, -1} as written: 130, then list type 12 with size 2, then int32 type 3 with 2 in
// little-endian, then type 3 with -1 as four 0xff bytes.
const Bytes kPointBytes = B({130, 12, 2, 3, 2, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff});

TEST(CustomSerializer, WritesTheCustomTypeByteAndFields) {
  // EncodeMessage returns null on failure, so the pointer is asserted before it is compared.
  auto encoded = PointCodec().EncodeMessage(EncodableValue(CustomEncodableValue(Point{2, -1})));
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(*encoded, kPointBytes);
}

TEST(CustomSerializer, ReadsTheCustomTypeBack) {
  auto decoded = PointCodec().DecodeMessage(kPointBytes);
  ASSERT_NE(decoded, nullptr);
  const Point point = AsPoint(*decoded);
  EXPECT_EQ(point.x, 2);
  EXPECT_EQ(point.y, -1);
}

// Custom values sit both as a map value and as a list item, and a double follows them that the
// reader must still find in step. The method codec uses the same serializer for the call's
// arguments.
TEST(CustomSerializer, CustomValuesNestedInStandardContainersRoundTrip) {
  EncodableValue value(EncodableList{
      EncodableValue("before"),
      EncodableValue(EncodableMap{{EncodableValue("p"), EncodableValue(CustomEncodableValue(Point{7, 8}))}}),
      EncodableValue(CustomEncodableValue(Point{-3, 4})), EncodableValue(0.25)});
  const auto& codec = flutter::StandardMethodCodec::GetInstance(&PointSerializer::Instance());
  flutter::MethodCall<EncodableValue> call("draw", std::make_unique<EncodableValue>(value));
  auto encoded = codec.EncodeMethodCall(call);
  ASSERT_NE(encoded, nullptr);

  auto decoded = codec.DecodeMethodCall(*encoded);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "draw");
  const auto& list = std::get<EncodableList>(*decoded->arguments());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], EncodableValue("before"));
  const Point inner = AsPoint(std::get<EncodableMap>(list[1]).at(EncodableValue("p")));
  EXPECT_EQ(inner.x, 7);
  EXPECT_EQ(inner.y, 8);
  const Point direct = AsPoint(list[2]);
  EXPECT_EQ(direct.x, -3);
  EXPECT_EQ(direct.y, 4);
  EXPECT_EQ(list[3], EncodableValue(0.25));
}

// The extension must not change the bytes of any value it does not claim.
TEST(CustomSerializer, StandardTypesAreUnchanged) {
  const EncodableValue value(EncodableList{EncodableValue(1.0), EncodableValue("x")});
  EXPECT_EQ(*PointCodec().EncodeMessage(value), *flutter::StandardMessageCodec::GetInstance().EncodeMessage(value));
}

// Each of these throws inside ReadValueOfType, and the codec must turn that into a null result. In
// the list case the point's fields are a null, so std::get<EncodableList> throws.
TEST(CustomSerializer, ExceptionsFromTheExtensionAreDecodeFailures) {
  const Bytes bad[] = {
      B({130, 7, 1, 'a'}),                 // fields are a string: bad_variant_access
      B({130, 12, 1, 3, 1, 0, 0, 0}),      // one field: out_of_range
      B({130, 12, 2, 7, 0, 3, 1, 0, 0, 0}),  // x is a string
      B({12, 1, 130, 0}),                  // inside a list
  };
  for (const Bytes& bytes : bad) {
    EXPECT_EQ(PointCodec().DecodeMessage(bytes), nullptr);
  }
  // The reply is a success envelope whose value is a point with null fields.
  // DecodeAndProcessResponseEnvelope must return false without calling the result at all.
  codec_test::Outcome outcome;
  auto result = codec_test::Recorder(&outcome);
  const Bytes envelope = B({0, 130, 0});
  EXPECT_FALSE(flutter::StandardMethodCodec::GetInstance(&PointSerializer::Instance())
                   .DecodeAndProcessResponseEnvelope(envelope.data(), envelope.size(), &result));
  EXPECT_EQ(outcome.calls, 0);
}

// Without the extension, writing a custom value fails for both codecs, and 130 is an unknown type
// to the plain reader.
TEST(CustomSerializer, TheStandardCodecCannotWriteACustomValue) {
  const EncodableValue point(CustomEncodableValue(Point{1, 1}));
  EXPECT_EQ(flutter::StandardMessageCodec::GetInstance().EncodeMessage(point), nullptr);
  EXPECT_EQ(flutter::StandardMethodCodec::GetInstance().EncodeSuccessEnvelope(&point), nullptr);
  EXPECT_EQ(flutter::StandardMessageCodec::GetInstance().DecodeMessage(kPointBytes), nullptr);
}

// Codecs are cached per serializer: the same serializer gives the same codec object and the
// default serializer a different one, for message and method codecs alike.
TEST(CustomSerializer, EachSerializerGetsItsOwnCodecs) {
  EXPECT_EQ(&PointCodec(), &flutter::StandardMessageCodec::GetInstance(&PointSerializer::Instance()));
  EXPECT_NE(&PointCodec(), &flutter::StandardMessageCodec::GetInstance());
  EXPECT_NE(&flutter::StandardMethodCodec::GetInstance(&PointSerializer::Instance()),
            &flutter::StandardMethodCodec::GetInstance());
}

}  // namespace
