// The standard codec of the substitute client wrapper, fed any bytes as a
// message, a method call and a reply envelope. A decoder either refuses or
// gives a value; the value's encoding decodes to a value that encodes to
// the same bytes again, so the writer and the reader agree on every form.
#include <memory>
#include <string>
#include <vector>

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include "fuzz_support.h"

namespace {

using flutter::EncodableValue;

void CheckMessage(const uint8_t* data, size_t size) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  const std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return;
  const auto bytes = codec.EncodeMessage(*value);
  FUZZ_CHECK(bytes != nullptr, "a decoded value does not encode");
  const auto again = codec.DecodeMessage(*bytes);
  FUZZ_CHECK(again != nullptr, "an encoded value does not decode");
  const auto bytes_again = codec.EncodeMessage(*again);
  FUZZ_CHECK(bytes_again && *bytes_again == *bytes, "re-encoding changed the bytes");
}

void CheckMethodCall(const uint8_t* data, size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  const auto call = codec.DecodeMethodCall(data, size);
  if (!call) return;
  const auto bytes = codec.EncodeMethodCall(*call);
  FUZZ_CHECK(bytes != nullptr, "a decoded call does not encode");
  const auto again = codec.DecodeMethodCall(*bytes);
  FUZZ_CHECK(again != nullptr, "an encoded call does not decode");
  FUZZ_CHECK(again->method_name() == call->method_name(), "method name changed");
  const auto bytes_again = codec.EncodeMethodCall(*again);
  FUZZ_CHECK(bytes_again && *bytes_again == *bytes, "re-encoding the call changed the bytes");
}

void CheckEnvelope(const uint8_t* data, size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  int answers = 0;
  std::unique_ptr<std::vector<uint8_t>> reencoded;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        ++answers;
        reencoded = codec.EncodeSuccessEnvelope(value);
      },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        ++answers;
        reencoded = codec.EncodeErrorEnvelope(code, message, details);
      },
      [&] { ++answers; });
  const bool decoded = codec.DecodeAndProcessResponseEnvelope(data, size, &result);
  FUZZ_CHECK(answers <= 1, "an envelope answered twice");
  if (!decoded || !reencoded) return;
  // The re-encoded envelope reads the same way and re-encodes to itself.
  std::unique_ptr<std::vector<uint8_t>> second;
  flutter::MethodResultFunctions<EncodableValue> check(
      [&](const EncodableValue* value) { second = codec.EncodeSuccessEnvelope(value); },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        second = codec.EncodeErrorEnvelope(code, message, details);
      },
      nullptr);
  FUZZ_CHECK(codec.DecodeAndProcessResponseEnvelope(reencoded->data(), reencoded->size(), &check),
             "a re-encoded envelope does not decode");
  FUZZ_CHECK(second && *second == *reencoded, "re-encoding the envelope changed the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckMessage(data, size);
  CheckMethodCall(data, size);
  CheckEnvelope(data, size);
  return 0;
}
