// What every fuzz target shares: a property check that stops the run with
// a message (libFuzzer then keeps the input), and the splitting of one
// input into several fields.
#ifndef KELVOR_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define KELVOR_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                  \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each NUL byte into exactly `count` fields (the last one
// keeps any further NULs; missing fields are empty).
inline std::vector<std::string> Fields(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> fields;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (fields.size() + 1 < count) {
    const size_t cut = rest.find('\0');
    if (cut == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  fields.emplace_back(rest);
  fields.resize(count);
  return fields;
}

// Well-formed UTF-8 as the standard defines it: shortest forms only, no
// surrogates, nothing past U+10FFFF.
inline bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (size_t k = 1; k <= length; ++k) {
      if (i + k >= text.size()) return false;
      const auto next = static_cast<unsigned char>(text[i + k]);
      const uint32_t lo = k == 1 ? low : 0x80;
      const uint32_t hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) return false;
    }
    i += length + 1;
  }
  return true;
}

}  // namespace fuzz

#endif  // KELVOR_TESTS_FUZZ_FUZZ_SUPPORT_H_
