// The console UI's command lines and the environment of the program it
// starts. Pure: no Win32 here.
#ifndef KELVOR_DRIVER_UI_UI_SCRIPT_H_
#define KELVOR_DRIVER_UI_UI_SCRIPT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor::ui {

// The first blank-separated word (a "quoted" word may hold blanks; the
// quotes are dropped) and the text after it, without leading blanks.
std::pair<std::string, std::string_view> TakeWord(std::string_view text);

// Leading and trailing blanks removed.
std::string_view Trim(std::string_view text);

// A line that holds no command: empty or a comment starting with "#".
bool IsBlankOrComment(std::string_view line);

// The environment for a child: `current` ("NAME=VALUE" entries as the
// system lists them) with every entry of `overrides` set (names compare
// case-insensitively, as on Windows) and `path_prefix`, when not empty,
// put in front of PATH with a ";".
std::vector<std::wstring> BuildEnvironment(const std::vector<std::wstring>& current,
                                           const std::vector<std::wstring>& overrides,
                                           const std::wstring& path_prefix);

// The block CreateProcessW takes: each entry NUL-terminated, then one NUL.
std::wstring EnvironmentBlock(const std::vector<std::wstring>& entries);

}  // namespace kelvor::ui

#endif  // KELVOR_DRIVER_UI_UI_SCRIPT_H_
