// findstr: filters its standard input or the files it is given.
#include <windows.h>

#include "fake_run.h"
#include "findstr_match.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

std::string ReadStandardInput() {
  std::string text;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A missing or invalid standard input yields no text. Filtering then sees an empty input.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return text;
}

}  // namespace

int RunFindstr(FakeRun& run) {
  FindstrRequest request;
  std::string error;
  if (!ParseFindstrArguments(run.args, request, error)) {
    WriteErr(error + "\r\n");
    // Arguments that cannot be parsed exit with 2. Otherwise 0 means something was selected and 1
    // means nothing was.
    return 2;
  }
  for (const std::string& warning : request.warnings) WriteErr(warning + "\r\n");
  FindstrMatcher matcher(request);
  bool selected = false;
  if (request.files.empty()) {
    WriteOut(FindstrFilter(matcher, request, ReadStandardInput(), "", selected));
    return selected ? 0 : 1;
  }
  // File names prefix the lines only when several files are given, for example "a.txt:line".
  bool several = request.files.size() > 1;
  for (const std::string& file : request.files) {
    std::optional<std::string> text = ReadWholeFile(std::filesystem::path(Utf8ToWide(file)));
    // An unreadable file is reported and skipped. It does not change the exit code by itself.
    if (!text) {
      WriteErr("FINDSTR: Cannot open " + file + "\r\n");
      continue;
    }
    bool file_selected = false;
    std::string out = FindstrFilter(matcher, request, *text, several ? file + ":" : "", file_selected);
    if (request.names_only) {
      // With names_only, a matching file's name is printed once, however many of its lines match.
      if (file_selected) WriteOut(file + "\r\n");
    } else {
      WriteOut(out);
    }
    selected = selected || file_selected;
  }
  return selected ? 0 : 1;
}

}  // namespace kelvor::fakes
