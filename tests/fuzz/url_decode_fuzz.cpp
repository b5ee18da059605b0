// Percent decoding of share-link parts. Any text decodes without a fault and
// never grows; and any bytes, percent-encoded in upper or lower case, decode
// back to exactly those bytes.
#include "fuzz_support.h"
#include "url_decode.h"

namespace {

std::string PercentEncode(const std::string& bytes, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Letters, digits and the unreserved marks need no encoding and stay.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::Text(data, size);
  const std::string decoded = UrlDecode(input);
  FUZZ_CHECK(decoded.size() <= input.size(), "decoding grew the text");

  FUZZ_CHECK(UrlDecode(PercentEncode(input, false)) == input, "upper-case encoding did not round-trip");
  FUZZ_CHECK(UrlDecode(PercentEncode(input, true)) == input, "lower-case encoding did not round-trip");

  // Encoding only what must be encoded gives the same bytes back too.
  std::string mixed;
  for (unsigned char c : input) {
    mixed += Unreserved(c) ? std::string(1, static_cast<char>(c)) : PercentEncode(std::string(1, static_cast<char>(c)), false);
  }
  FUZZ_CHECK(UrlDecode(mixed) == input, "minimal encoding did not round-trip");
  return 0;
}
