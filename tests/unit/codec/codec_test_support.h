// Helpers shared by the codec tests.
#ifndef KELVOR_TESTS_UNIT_CODEC_CODEC_TEST_SUPPORT_H_
#define KELVOR_TESTS_UNIT_CODEC_CODEC_TEST_SUPPORT_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/method_result_functions.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// Takes ints so byte tables can mix numbers such as 255 with character literals. Each value is
// cast to uint8_t, keeping its low eight bits.
inline Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Joins the parts in order, for example a method name followed by an encoded argument.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The string's bytes, with no terminator.
inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What a MethodResult was told, for envelope tests.
struct Outcome {
  // Holds only the kind of the last call, while calls counts all of them, so a test can catch a
  // result answered twice or never.
  enum Kind { kNone, kSuccess, kError, kNotImplemented } kind = kNone;
  int calls = 0;
  // Left unset when the callback got a null pointer, and never touched by not-implemented.
  std::optional<flutter::EncodableValue> value;  // result or error details
  std::string code;
  std::string message;
};

// The lambdas keep the raw outcome pointer, so the Outcome must outlive the returned result and
// every call on it.
inline flutter::MethodResultFunctions<> Recorder(Outcome* outcome) {
  return flutter::MethodResultFunctions<>(
      [outcome](const flutter::EncodableValue* v) {
        outcome->kind = Outcome::kSuccess;
        ++outcome->calls;
        if (v) outcome->value = *v;
      },
      [outcome](const std::string& code, const std::string& message,
                const flutter::EncodableValue* details) {
        outcome->kind = Outcome::kError;
        ++outcome->calls;
        outcome->code = code;
        outcome->message = message;
        if (details) outcome->value = *details;
      },
      [outcome] {
        outcome->kind = Outcome::kNotImplemented;
        ++outcome->calls;
      });
}

}  // namespace codec_test

#endif  // KELVOR_TESTS_UNIT_CODEC_CODEC_TEST_SUPPORT_H_
