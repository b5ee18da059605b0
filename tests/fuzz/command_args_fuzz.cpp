// A value from outside on its way into a route, netsh or firewall command
// line, any bytes. What passes is 1 to 256 bytes of letters, digits and
// "-./:_" only, so no accepted text holds anything cmd.exe reads as syntax
// (an operator, a redirection, a quote, an expansion, an escape, a
// separator between arguments, a line end or NUL) nor a byte outside ASCII
// that a code page could turn into one. Whatever passes, each non-empty
// part of it passes.
#include <cstring>
#include <string>
#include <string_view>

#include "command_args.h"
#include "fuzz_support.h"

namespace {

constexpr char kAllowed[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-./:_";

// Every byte cmd.exe or a program's argument splitting gives a meaning:
// operators and redirections, quotes, %VAR% and !VAR! expansion, the escape,
// the argument separators (blank, tab, comma, semicolon, equals, VT, FF),
// grouping, wildcards, backslash (quote escaping in argv) and line ends.
constexpr char kMeaningful[] = "&|<>^%!\"'`()[]{},;= \t\v\f\r\n*?\\@#$~+";

bool Allowed(unsigned char c) { return c != 0 && std::strchr(kAllowed, c) != nullptr; }

void Check(std::string_view value) {
  const bool safe = IsSafeCommandArg(value);
  bool all_allowed = !value.empty() && value.size() <= 256;
  for (unsigned char c : value) all_allowed = all_allowed && Allowed(c);
  FUZZ_CHECK(safe == all_allowed, "the answer is not 'only letters, digits and -./:_, 1 to 256 bytes'");
  if (!safe) return;

  for (unsigned char c : value) {
    FUZZ_CHECK(c > 0x20 && c < 0x7f, "an accepted byte is a control, a blank or not ASCII");
    FUZZ_CHECK(std::strchr(kMeaningful, c) == nullptr, "an accepted byte is cmd syntax");
  }
  for (size_t cut = 1; cut < value.size(); cut += 1 + cut / 2) {
    FUZZ_CHECK(IsSafeCommandArg(value.substr(0, cut)) && IsSafeCommandArg(value.substr(cut)),
               "a part of an accepted value fails");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value = fuzz::Text(data, size);
  Check(value);
  // Most random inputs fail at once; each NUL-free run of them and each
  // run of allowed bytes is tried too, so accepted values are fuzzed often.
  std::string run;
  for (unsigned char c : value) {
    if (Allowed(c)) {
      run += static_cast<char>(c);
      continue;
    }
    if (!run.empty()) Check(run + static_cast<char>(c));
    Check(run);
    run.clear();
  }
  Check(run);
  Check(std::string(256, 'a') + run.substr(0, 1));
  return 0;
}
