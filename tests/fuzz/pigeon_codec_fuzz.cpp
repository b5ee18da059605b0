// The IVpnManager channels' codec, any bytes: a message either fails to
// decode or gives a value whose encoding decodes again and re-encodes to
// the same bytes, custom values at any depth included. A method call over
// the same serializer does the same.
#include <any>
#include <memory>
#include <variant>
#include <vector>

#include <flutter/encodable_value.h>
#include <flutter/standard_method_codec.h>

#include "fuzz_support.h"
#include "pigeon_codec.h"
#include "vpn_manager_types.h"

namespace {

// Whether a custom value is anywhere in `value`.
bool HoldsCustom(const flutter::EncodableValue& value) {
  if (std::holds_alternative<flutter::CustomEncodableValue>(value)) return true;
  if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    for (const auto& item : *list) {
      if (HoldsCustom(item)) return true;
    }
  } else if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    for (const auto& [key, item] : *map) {
      if (HoldsCustom(key) || HoldsCustom(item)) return true;
    }
  }
  return false;
}

// Custom values compare by address, so a map keyed by one, or by a list or
// map that holds one (which the API never sends), orders its entries
// differently in every decode: its bytes are no fixed point, and only that
// form is let off the byte comparison.
bool HasCustomKey(const flutter::EncodableValue& value) {
  if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
    const std::any& content = *custom;
    const auto* response = std::any_cast<vpn_plugin::PlatformErrorResponse>(&content);
    return response && response->field_errors &&
           HasCustomKey(flutter::EncodableValue(*response->field_errors));
  }
  if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    for (const auto& item : *list) {
      if (HasCustomKey(item)) return true;
    }
  } else if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    for (const auto& [key, item] : *map) {
      if (HoldsCustom(key) || HasCustomKey(item)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codec = vpn_plugin::GetApiCodec();
  if (const auto value = codec.DecodeMessage(data, size)) {
    const auto bytes = codec.EncodeMessage(*value);
    FUZZ_CHECK(bytes != nullptr, "a decoded value does not encode");
    const auto again = codec.DecodeMessage(*bytes);
    FUZZ_CHECK(again != nullptr, "an encoded value does not decode");
    const auto bytes_again = codec.EncodeMessage(*again);
    FUZZ_CHECK(bytes_again && (*bytes_again == *bytes || HasCustomKey(*value)),
               "re-encoding changed the bytes");
    // Reordered entries move aligned values (a float, a typed list), so
    // even the length of that form may change; it still decodes.
    FUZZ_CHECK(codec.DecodeMessage(*bytes_again) != nullptr, "a re-encoded value does not decode");
  }
  const auto& methods =
      flutter::StandardMethodCodec::GetInstance(&vpn_plugin::PigeonInternalCodecSerializer::GetInstance());
  if (const auto call = methods.DecodeMethodCall(data, size)) {
    const auto bytes = methods.EncodeMethodCall(*call);
    FUZZ_CHECK(bytes != nullptr, "a decoded call does not encode");
    const auto again = methods.DecodeMethodCall(*bytes);
    FUZZ_CHECK(again && again->method_name() == call->method_name(), "the call does not read back");
    const auto bytes_again = methods.EncodeMethodCall(*again);
    FUZZ_CHECK(bytes_again && (*bytes_again == *bytes ||
                               (call->arguments() && HasCustomKey(*call->arguments()))),
               "re-encoding the call changed the bytes");
  }
  return 0;
}
