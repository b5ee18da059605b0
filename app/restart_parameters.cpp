#include "restart_parameters.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring RestartParameters(std::wstring_view command_line) {
  size_t position = 0;
  // The program path takes no escapes: a quoted one ends at the next quote.
  if (!command_line.empty() && command_line[0] == L'"') {
    const size_t closing = command_line.find(L'"', 1);
    position = closing == std::wstring_view::npos ? command_line.size() : closing + 1;
  } else {
    while (position < command_line.size() && !IsBlank(command_line[position])) ++position;
  }
  while (position < command_line.size() && IsBlank(command_line[position])) ++position;
  return std::wstring(command_line.substr(position));
}
