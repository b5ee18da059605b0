/*
 * Builds the hostile inputs the end-to-end tests send: texts laced with command, line and encoding
 * tricks, values of every encodable type, and raw bytes no codec should accept. The text and value
 * tables are built once on first call and shared by reference. CodecGarbage builds its bytes anew
 * around a method name the caller picks, and ForgedLineStarts is derived from the text table.
 */
#include "hostile_input.h"

#include <cstring>

namespace kelvor::e2e::hostile {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

// Puts the mark between two pieces, so a record that shows the mark also shows where the injected
// text landed.
std::string Mark(const std::string& before, const std::string& after = "") {
  return before + kInjectMark + after;
}

// Below 254 the size is one byte; otherwise it is the byte 255 and four bytes lowest first, so 300
// becomes 255, 44, 1, 0, 0.
void PutSize(std::vector<uint8_t>& out, uint32_t size) {
  if (size < 254) {
    out.push_back(static_cast<uint8_t>(size));
  } else {
    out.push_back(255);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
}

std::vector<uint8_t> MethodName(const std::string& method) {
  // A leading byte 7, then the size and the name's bytes; the same byte 7 opens the string cases
  // of CodecGarbage.
  std::vector<uint8_t> out{7};
  PutSize(out, static_cast<uint32_t>(method.size()));
  out.insert(out.end(), method.begin(), method.end());
  return out;
}

// The parameter a is a copy, so appending to it leaves the caller's vector as it was.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// A command that breaks out runs ipconfig, a recorded fake, rather than a
// builtin of cmd such as echo: its record then shows the injected text.
const std::vector<NamedText>& HostileTexts() {
  static const std::vector<NamedText> texts = [] {
    // The NUL case passes the length 20 so the string keeps the NUL and the 12 bytes after it,
    // which a plain C string would drop. The huge case has 1 << 20 = 1 048 576 letters before the
    // mark, and the empty case is the one text without the mark.
    std::vector<NamedText> t = {
        {"ampersand", Mark("1.2.3.4 & ipconfig ")},
        {"pipe", Mark("1.2.3.4 | ipconfig ")},
        {"double ampersand", Mark("1.2.3.4 && ipconfig ", " && ")},
        {"quote breakout", Mark("x\" & ipconfig ", " & \"")},
        {"caret", Mark("a^&ipconfig ")},
        {"percent variable", "%KVINJ_VAR%"},
        {"redirection", Mark("a >", ".txt <nul")},
        {"parentheses", Mark("(ipconfig ", ")")},
        {"semicolon and backticks", Mark("a;`", "`$(x)")},
        {"CR LF forged line", Mark("x\r\nKELVOR Hysteria2: connected! ")},
        {"bare LF", Mark("x\n[NaiveProxy/native] ")},
        {"NUL inside", std::string("1.2.3.4\0 & ipconfig ", 20) + kInjectMark},
        {"invalid UTF-8", Mark("\xff\xfe\xc0\xaf")},
        {"lone surrogate", Mark("\xed\xa0\x80")},
        {"right-to-left override", Mark("\xe2\x80\xae")},
        {"C1 control", Mark("\xc2\x9b" "31m")},
        {"option injection", Mark("--config=\\\\evil\\", " -x")},
        {"path traversal", Mark("..\\..\\..\\Windows\\")},
        {"huge", std::string(1 << 20, 'A') + kInjectMark},
        {"empty", ""},
    };
    return t;
  }();
  return texts;
}

std::vector<std::string> ForgedLineStarts() {
  std::vector<std::string> starts;
  for (const NamedText& text : HostileTexts()) {
    // find_last_of matches either character, so a CR LF pair is found by its LF.
    const size_t last_break = text.text.find_last_of("\r\n");
    // Texts with no break, or ending in one, forge no visible line and are skipped; in this table
    // only the CR LF and bare LF cases pass.
    if (last_break == std::string::npos || last_break + 1 == text.text.size()) continue;
    starts.push_back(text.text.substr(last_break + 1));
  }
  return starts;
}

const std::vector<NamedValue>& WrongTypes() {
  static const std::vector<NamedValue> values = [] {
    EncodableValue deep = EncodableValue(EncodableList{});
    // An empty list wrapped 200 times gives 201 levels of lists, flagged below as not decodable.
    for (int i = 0; i < 200; ++i) deep = EncodableValue(EncodableList{deep});
    EncodableMap odd_keys{{EncodableValue(1), EncodableValue(std::string(kInjectMark))},
                          {EncodableValue(), EncodableValue(true)},
                          {EncodableValue(EncodableList{}), EncodableValue(2.5)}};
    return std::vector<NamedValue>{
        {"null", EncodableValue()},
        {"bool", EncodableValue(true)},
        {"int32", EncodableValue(int32_t{-1})},
        {"int64", EncodableValue(int64_t{1} << 62)},
        {"double NaN-ish", EncodableValue(-1e308)},
        {"string", EncodableValue(Mark("a & echo "))},
        {"bytes", EncodableValue(std::vector<uint8_t>{0, 255, 10, 13})},
        {"int32 list", EncodableValue(std::vector<int32_t>{1, -1})},
        {"float64 list", EncodableValue(std::vector<double>{0.5})},
        {"mixed list", EncodableValue(EncodableList{EncodableValue(), EncodableValue(7),
                                                    EncodableValue(Mark("& "))})},
        {"map with odd keys", EncodableValue(odd_keys)},
        {"list nested past the codec's depth", deep, false},
    };
  }();
  return values;
}

std::vector<NamedBytes> CodecGarbage(const std::string& method) {
  std::vector<uint8_t> deep;
  // 200 000 nested one-item lists: a reader that recurses per level runs
  // out of stack long before the end.
  for (int i = 0; i < 200000; ++i) {
    deep.push_back(12);
    deep.push_back(1);
  }
  deep.push_back(0);
  // The byte 13, the marker 255 and four size bytes lowest first, as PutSize writes them, with no
  // entries after.
  std::vector<uint8_t> wide_map{13, 255, 0xFF, 0xFF, 0xFF, 0x7F};
  // The first nine cases carry no method name; the rest begin with MethodName(method), so a reader
  // gets past the name before meeting the garbage.
  return {
      {"empty message", {}},
      {"one unknown byte", {0xFF}},
      {"string without size", {7}},
      {"string longer than the message", {7, 255, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"method name not a string", {3, 1, 0, 0, 0, 0}},
      {"unknown type byte", {200, 1, 2, 3}},
      {"list of 2^31 items", {12, 255, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
      {"int64 list past the end", {10, 255, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"truncated int64", {4, 1, 2}},
      {"nesting 200000 deep", Join(MethodName(method), deep)},
      {"map of 2^31 entries after the name", Join(MethodName(method), wide_map)},
      {"name then a truncated string", Join(MethodName(method), {7, 200, 'x'})},
      {"name then trailing bytes", Join(MethodName(method), {0, 0xDE, 0xAD})},
      {"name with invalid UTF-8", Join(MethodName("\xff\xfe" + method), {0})},
  };
}

EncodableValue MapOf(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  // A repeated key keeps its last value, and each key is stored as a std::string value, so lookups
  // with EncodableValue(std::string) find it.
  for (const auto& [key, value] : entries) map[EncodableValue(std::string(key))] = value;
  return EncodableValue(std::move(map));
}

}  // namespace kelvor::e2e::hostile
