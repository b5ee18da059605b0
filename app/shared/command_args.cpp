#include "command_args.h"

namespace {

constexpr std::size_t kMaxSafeArgLength = 256;

// Byte tests of our own: the <cctype> ones depend on the locale and take
// negative chars badly.
bool IsSafeByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

bool IsSafeCommandArg(std::string_view value) {
  if (value.empty() || value.size() > kMaxSafeArgLength) return false;
  for (char c : value) {
    if (!IsSafeByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
