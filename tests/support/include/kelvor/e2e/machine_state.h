// Registry and window state that end-to-end tests set up and inspect.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::e2e {

// HKCU "Software\KELVOR", where the crash markers live.
inline constexpr wchar_t kKelvorKey[] = L"Software\\KELVOR";

bool KeyExists(HKEY root, const std::wstring& key);
void DeleteKeyTree(HKEY root, const std::wstring& key);
void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
// The value's type and raw bytes, or nothing when it is absent.
struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  std::optional<DWORD> dword() const;
  std::optional<std::wstring> string() const;
};
std::optional<RegistryValue> ReadValue(HKEY root, const std::wstring& key, const std::wstring& name);
void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name);
// Writes the value as given (creating the key), or deletes it when nothing.
void WriteValue(HKEY root, const std::wstring& key, const std::wstring& name,
                const std::optional<RegistryValue>& value);

// Sets a DWORD for the lifetime of the object and then puts back what was
// there before, an absent value included.
class ScopedDword {
 public:
  ScopedDword(HKEY root, std::wstring key, std::wstring name, DWORD value);
  ~ScopedDword();
  ScopedDword(const ScopedDword&) = delete;
  ScopedDword& operator=(const ScopedDword&) = delete;

 private:
  HKEY root_;
  std::wstring key_;
  std::wstring name_;
  std::optional<RegistryValue> before_;
};

// Top-level windows titled `title`; with a pid, only those of that process.
std::vector<HWND> FindTopLevelWindows(const std::wstring& title, std::optional<DWORD> pid = std::nullopt);
HWND WaitForTopLevelWindow(const std::wstring& title, DWORD pid, std::chrono::milliseconds timeout);
std::wstring WindowClassName(HWND window);
// The first direct child window of `parent` whose class is `class_name`, or null.
HWND ChildWindowOfClass(HWND parent, const std::wstring& class_name);
// The window's rectangle in the client coordinates of `parent`.
RECT WindowRectIn(HWND window, HWND parent);

}  // namespace kelvor::e2e
