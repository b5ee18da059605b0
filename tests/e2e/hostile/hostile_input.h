// Hostile input for the channels: strings that try to break out of a
// command, a log line or a file, values of every wrong type, and bytes that
// are no valid message at all. Every injected text carries kInjectMark and
// every secret kSecretMark, so a record or an output line that holds one
// shows where it went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <flutter/encodable_value.h>

namespace kelvor::e2e::hostile {

inline constexpr char kInjectMark[] = "KVINJ";
inline constexpr char kSecretMark[] = "KVSECRET";
// KELVOR runs with this variable set: a "%KVINJ_VAR%" that cmd expanded
// shows as its value.
inline constexpr wchar_t kExpandVariable[] = L"KVINJ_VAR";
inline constexpr wchar_t kExpandValue[] = L"EXPANDED_KVINJ";

struct NamedText {
  std::string name;
  std::string text;
};

// Metacharacters of cmd, quotes, line breaks, NUL, invalid UTF-8, huge
// texts, argument and path tricks; each holds kInjectMark.
const std::vector<NamedText>& HostileTexts();

// The lines the hostile texts try to forge: what follows the last line
// break of each text that holds one. An output line that begins with one of
// them shows a value written without its control characters escaped.
std::vector<std::string> ForgedLineStarts();

struct NamedValue {
  std::string name;
  flutter::EncodableValue value;
  // False for a value nested deeper than the codec reads: it is answered
  // as an undecodable message ("not implemented"), before any handler.
  bool decodes = true;
};

// One value of each wire type, and nested and mixed shapes.
const std::vector<NamedValue>& WrongTypes();

struct NamedBytes {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Bytes that are no method call (truncated, impossible sizes, unknown
// types, nesting far deeper than any real message), plus calls of a real
// method name followed by garbage: `method` names it.
std::vector<NamedBytes> CodecGarbage(const std::string& method);

// A map of string keys to values.
flutter::EncodableValue MapOf(
    std::initializer_list<std::pair<const char*, flutter::EncodableValue>> entries);

}  // namespace kelvor::e2e::hostile
