/*
 * Extends the standard Flutter serializer with six custom type bytes. On write, WriteValue tests a
 * custom value's content against each enumeration type in turn and then against the two records.
 * It writes the type byte, followed by either the enumeration number or a two-item list of fields,
 * and each item goes back through WriteValue. Anything else falls through to the base class. On
 * read, ReadValueOfType reads the nested value that follows a type byte and rebuilds the
 * enumeration or record, throwing ShapeError when the shape is wrong. GetApiCodec hands the single
 * serializer instance to the standard codec.
 */
#include "pigeon_codec.h"

#include <any>
#include <limits>
#include <utility>

#include "shape_checks.h"
#include "vpn_manager_types.h"

namespace vpn_plugin {

namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

// The number of an enumeration as it travels: a standard integer. A 64-bit
// number outside the enumerations' 32 bits is refused rather than cut.
int32_t ReadEnumNumber(const EncodableValue& value) {
  // Either integer width is accepted: an int64 of 5 gives 5, and an int64 of 2147483648 throws; a
  // non-integer throws bad variant access inside Expect.
  if (const auto* small = std::get_if<int32_t>(&value)) return *small;
  const int64_t wide = Expect<int64_t>(value);
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    throw ShapeError("enumeration number out of range");
  }
  return static_cast<int32_t>(wide);
}

template <typename Enum>
EncodableValue ReadEnum(const EncodableValue& value) {
  // A null payload stays null instead of becoming a custom value.
  if (value.IsNull()) return EncodableValue();
  return CustomEncodableValue(static_cast<Enum>(ReadEnumNumber(value)));
}

template <typename Enum>
EncodableValue EnumNumber(Enum value) {
  return EncodableValue(static_cast<int32_t>(value));
}

// The fields are the code at index 0 and the field errors at index 1, and either may be null and
// is then left unset; a list shorter than two items throws.
EncodableValue ReadErrorResponse(const EncodableValue& fields) {
  const auto& list = Expect<EncodableList>(fields);
  PlatformErrorResponse response;
  const EncodableValue& code = ItemAt(list, 0);
  if (!code.IsNull()) response.code = ExpectCustom<PlatformErrorCode>(code);
  const EncodableValue& field_errors = ItemAt(list, 1);
  if (!field_errors.IsNull()) response.field_errors = Expect<EncodableList>(field_errors);
  return CustomEncodableValue(std::move(response));
}

EncodableValue ReadFieldError(const EncodableValue& fields) {
  const auto& list = Expect<EncodableList>(fields);
  // Unlike the error response, both fields are required here, so a null item throws bad variant
  // access through ExpectCustom.
  PlatformFieldError error{ExpectCustom<PlatformFieldErrorCode>(ItemAt(list, 0)),
                           ExpectCustom<PlatformFieldName>(ItemAt(list, 1))};
  return CustomEncodableValue(error);
}

}  // namespace

template <typename Enum>
bool PigeonInternalCodecSerializer::WriteEnumIf(const std::any& content, uint8_t type,
                                                flutter::ByteStreamWriter* stream) const {
  // The pointer form of any_cast returns null instead of throwing when the content holds another
  // type, which lets the caller try the next candidate.
  const auto* value = std::any_cast<Enum>(&content);
  if (!value) return false;
  stream->WriteByte(type);
  WriteValue(EnumNumber(*value), stream);
  return true;
}

const PigeonInternalCodecSerializer& PigeonInternalCodecSerializer::GetInstance() {
  static const PigeonInternalCodecSerializer instance;
  return instance;
}

void PigeonInternalCodecSerializer::WriteValue(const EncodableValue& value,
                                               flutter::ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) {
    const std::any& content = *custom;
    // The || chain stops at the first type that matches, so at most one type byte is written.
    if (WriteEnumIf<VpnManagerState>(content, kVpnManagerStateType, stream) ||
        WriteEnumIf<PlatformErrorCode>(content, kPlatformErrorCodeType, stream) ||
        WriteEnumIf<PlatformFieldErrorCode>(content, kPlatformFieldErrorCodeType, stream) ||
        WriteEnumIf<PlatformFieldName>(content, kPlatformFieldNameType, stream)) {
      return;
    }
    if (const auto* response = std::any_cast<PlatformErrorResponse>(&content)) {
      stream->WriteByte(kPlatformErrorResponseType);
      // Mirrors ReadErrorResponse: an absent optional is written as null, so the list always has
      // two items.
      WriteValue(EncodableValue(EncodableList{
                     response->code ? EncodableValue(CustomEncodableValue(*response->code))
                                    : EncodableValue(),
                     response->field_errors ? EncodableValue(*response->field_errors)
                                            : EncodableValue()}),
                 stream);
      return;
    }
    if (const auto* error = std::any_cast<PlatformFieldError>(&content)) {
      stream->WriteByte(kPlatformFieldErrorType);
      WriteValue(EncodableValue(EncodableList{EncodableValue(CustomEncodableValue(error->code)),
                                              EncodableValue(CustomEncodableValue(error->field_name))}),
                 stream);
      return;
    }
  }
  // Reached for non-custom values and for custom contents of any other type; both are left to the
  // base serializer.
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  switch (type) {
    case kVpnManagerStateType:
      // Each payload is a standard value read back through ReadValue, matching the nested
      // WriteValue calls on the write side.
      return ReadEnum<VpnManagerState>(ReadValue(stream));
    case kPlatformErrorCodeType:
      return ReadEnum<PlatformErrorCode>(ReadValue(stream));
    case kPlatformFieldErrorCodeType:
      return ReadEnum<PlatformFieldErrorCode>(ReadValue(stream));
    case kPlatformFieldNameType:
      return ReadEnum<PlatformFieldName>(ReadValue(stream));
    case kPlatformErrorResponseType:
      return ReadErrorResponse(ReadValue(stream));
    case kPlatformFieldErrorType:
      return ReadFieldError(ReadValue(stream));
    default:
      // Any type byte not listed above goes to the standard reader.
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

const flutter::StandardMessageCodec& GetApiCodec() {
  // The serializer passed in is a function-local static, so it lives as long as the process.
  return flutter::StandardMessageCodec::GetInstance(&PigeonInternalCodecSerializer::GetInstance());
}

}  // namespace vpn_plugin
