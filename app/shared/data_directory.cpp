/*
 * Finds the executable's folder and the local application-data folder. For non-ASCII paths it
 * gives the 8.3 short form when that form is all ASCII.
 */
#include "data_directory.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "text_conversion.h"

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // When the path is cut short, GetModuleFileNameW returns the full buffer size, so a smaller
    // length means the whole path; otherwise 260 grows to 520 and it retries.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const size_t cut = path.find_last_of(L"\\/");
      if (cut != std::wstring::npos) path.resize(cut);
      return WideToUtf8(path);
    }
    // Long-path aware: a path longer than the buffer is not cut short.
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::wstring> LocalAppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  // SHGetFolderPathW writes into a caller buffer of MAX_PATH characters.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::nullopt;
  }
  return std::wstring(path);
}

std::string ToShortPathIfNonAscii(const std::wstring& path) {
  const std::string utf8 = WideToUtf8(path);
  if (IsAscii(utf8)) return utf8;
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return utf8;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), needed);
  // The sizing call counts the terminator and this one does not; a length of `needed` or more
  // means the path grew between the calls.
  if (length > 0 && length < needed) {
    const std::string short_path = WideToUtf8(std::wstring(buffer.data(), length));
    // Short names can be missing or still non-ASCII on some volumes; then the UTF-8 long path is
    // returned.
    if (IsAscii(short_path)) return short_path;
  }
  return utf8;
}
