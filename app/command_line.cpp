/*
 * Splits the process's command line by the shell's rules and returns each argument after the
 * program path as UTF-8.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "text_conversion.h"

namespace {

// The array from CommandLineToArgvW must be freed with LocalFree; the unique_ptr does so on every
// return.
struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

}  // namespace

std::vector<std::string> GetCommandLineArguments() {
  int argc = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  // A failed split gives no arguments at all.
  if (argv == nullptr) return {};

  std::vector<std::string> arguments;
  // The first element is the program path.
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8FromUtf16(argv.get()[i]));
  return arguments;
}
