/*
 * Matches process names and image paths against the program's engines. Both checks compare
 * character by character, ignoring letter case through towlower and treating "\" and "/" as equal.
 * IsOrphanName needs the lengths to be equal; IsOrphanImagePath needs the folder as a prefix,
 * followed by a separator.
 */
#include "orphan_match.h"

#include <cwctype>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool SameCharacter(wchar_t a, wchar_t b) {
  if (IsSeparator(a) && IsSeparator(b)) return true;
  return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

}  // namespace

bool IsOrphanName(std::wstring_view exe_name, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.size() != exe_name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      // Each byte of the name widens to the wchar_t of the same value, which suits the ASCII names
      // the header expects.
      same = SameCharacter(exe_name[i], static_cast<wchar_t>(static_cast<unsigned char>(name[i])));
    }
    if (same) return true;
  }
  return false;
}

bool IsOrphanImagePath(std::wstring_view install_folder, std::wstring_view image_path) {
  while (!install_folder.empty() && IsSeparator(install_folder.back())) install_folder.remove_suffix(1);
  if (install_folder.empty() || image_path.size() <= install_folder.size()) return false;
  for (std::size_t i = 0; i < install_folder.size(); ++i) {
    if (!SameCharacter(install_folder[i], image_path[i])) return false;
  }
  // The size check above keeps this index in range. "C:\KELVOR-Old\x.exe" has "-" there and fails;
  // "c:/kelvor/hysteria2.exe" has "/" and passes.
  return IsSeparator(image_path[install_folder.size()]);
}
