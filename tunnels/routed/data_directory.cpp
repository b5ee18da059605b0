/*
 * Finds the routed tunnel's data folder. It uses the user's local application data folder plus
 * \KELVOR, turned into its ASCII short form when the engine asks for it. When the shell lookup
 * fails it uses exe_dir\data instead.
 */
#include "data_directory.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "routed_tunnel.h"
#include "text_conversion.h"

namespace {

// The cast makes UTF-8 continuation and lead bytes, all 0x80 or above, count as non-ASCII whatever
// char's signedness.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ToShortPathIfNonAscii(const std::wstring& path) {
  const std::string utf8 = WideToUtf8(path);
  if (IsAscii(utf8)) return utf8;
  // Sized with a null buffer first; a result of 0 means no short form, so the UTF-8 path is kept.
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return utf8;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), needed);
  // On success the length excludes the terminator, so it is below needed; a short form that is
  // still non-ASCII is discarded.
  if (length > 0 && length < needed) {
    const std::string short_path = WideToUtf8(std::wstring(buffer.data(), length));
    if (IsAscii(short_path)) return short_path;
  }
  return utf8;
}

std::string RoutedTunnel::GetDataDirectory() const {
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    const std::wstring local = path;
    const std::string root = engine.short_path_data_root ? ToShortPathIfNonAscii(local)
                                                         : WideToUtf8(local);
    return root + "\\KELVOR";
  }
  const std::string fallback = exe_dir + "\\data";
  LogError("SHGetFolderPath failed, using fallback: " + fallback);
  return fallback;
}
