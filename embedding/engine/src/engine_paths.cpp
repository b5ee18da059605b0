/*
 * Pure string helpers for locating project files: deciding whether a path is absolute, joining a
 * relative path to a folder, and cutting a file path down to its folder.
 */
#include "engine_paths.h"

namespace kelvor::engine {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool IsAbsolutePath(const std::wstring& path) {
  // A leading separator counts as rooted, which also covers "\\server". A drive letter needs a
  // separator after the colon, so "C:x" is relative.
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

std::wstring ResolveAgainst(const std::wstring& folder, const std::wstring& path) {
  // For example, "C:\a" and "data" give "C:\a\data".
  if (IsAbsolutePath(path) || folder.empty()) return path;
  if (IsSeparator(folder.back())) return folder + path;
  return folder + L"\\" + path;
}

std::wstring FolderOf(const std::wstring& file_path) {
  const size_t last = file_path.find_last_of(L"\\/");
  // A name with no separator gives an empty folder.
  if (last == std::wstring::npos) return std::wstring();
  return file_path.substr(0, last);
}

}  // namespace kelvor::engine
