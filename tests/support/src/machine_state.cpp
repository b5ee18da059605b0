/*
 * Helpers for the machine state that tests touch: registry keys and values, plus top-level and
 * child windows. Each registry helper opens its key through a local Key that closes the handle
 * when the scope ends, and failures are mostly ignored. ScopedDword saves a value with ReadValue
 * and then sets a DWORD. On destruction it writes back the old type and bytes, or deletes the
 * value if there was none. The window helpers match by exact title and an optional owner pid, poll
 * through WaitUntil, and map rectangles into a parent's client coordinates.
 */
#include "kelvor/e2e/machine_state.h"

#include <utility>

#include "kelvor/e2e/process.h"

namespace kelvor::e2e {
namespace {

// Owns an opened registry key handle and closes it on every return path. A null handle means the
// open failed.
struct Key {
  HKEY h = nullptr;
  ~Key() { if (h) RegCloseKey(h); }
};

}  // namespace

bool KeyExists(HKEY root, const std::wstring& key) {
  Key k;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k.h) == ERROR_SUCCESS;
}

// RegDeleteTreeW clears the subkeys and values, and RegDeleteKeyW then removes the key itself.
// Both results are ignored, so a missing key is not an error.
void DeleteKeyTree(HKEY root, const std::wstring& key) { RegDeleteTreeW(root, key.c_str()); RegDeleteKeyW(root, key.c_str()); }

void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
  Key k;
  // RegCreateKeyExW also creates any missing keys on the path. If that fails, the value is
  // silently not written.
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k.h, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExW(k.h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  Key k;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k.h, nullptr) != ERROR_SUCCESS) return;
  // The size includes the terminating null; for example, "ab" is stored as 3 × 2 = 6 bytes.
  RegSetValueExW(k.h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::optional<DWORD> RegistryValue::dword() const {
  // Yields a number only for REG_DWORD data of exactly four bytes.
  if (type != REG_DWORD || bytes.size() != sizeof(DWORD)) return std::nullopt;
  DWORD v;
  memcpy(&v, bytes.data(), sizeof(v));
  return v;
}

std::optional<std::wstring> RegistryValue::string() const {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // Integer division drops an odd trailing byte, and the loop below strips every trailing null. As
  // a result, data stored with or without its terminator reads the same.
  std::wstring s(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

std::optional<RegistryValue> ReadValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  Key k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &k.h) != ERROR_SUCCESS) return std::nullopt;
  RegistryValue v;
  DWORD size = 0;
  // The first query asks only for the size. A missing key or value yields nullopt.
  if (RegQueryValueExW(k.h, name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  v.bytes.resize(size);
  if (RegQueryValueExW(k.h, name.c_str(), nullptr, &v.type, v.bytes.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  // Trims the buffer again in case the value shrank between the two queries.
  v.bytes.resize(size);
  return v;
}

void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  Key k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k.h) == ERROR_SUCCESS) RegDeleteValueW(k.h, name.c_str());
}

void WriteValue(HKEY root, const std::wstring& key, const std::wstring& name,
                const std::optional<RegistryValue>& value) {
  // nullopt means the value did not exist before, so restoring it means deleting it.
  if (!value) {
    DeleteValue(root, key, name);
    return;
  }
  Key k;
  // Writes the saved type and raw bytes back unchanged, whatever type they were.
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k.h, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExW(k.h, name.c_str(), 0, value->type, value->bytes.data(),
                 static_cast<DWORD>(value->bytes.size()));
}

// before_ is read before the body's SetDword overwrites the value.
ScopedDword::ScopedDword(HKEY root, std::wstring key, std::wstring name, DWORD value)
    : root_(root), key_(std::move(key)), name_(std::move(name)), before_(ReadValue(root_, key_, name_)) {
  SetDword(root_, key_, name_, value);
}

ScopedDword::~ScopedDword() { WriteValue(root_, key_, name_, before_); }

std::vector<HWND> FindTopLevelWindows(const std::wstring& title, std::optional<DWORD> pid) {
  struct Search {
    const std::wstring* title;
    std::optional<DWORD> pid;
    std::vector<HWND> found;
  } search{&title, pid, {}};
  // The callback always returns TRUE, so enumeration never stops early and every matching window
  // is collected. Titles are read into 256 wide characters and compared exactly. Without a pid,
  // windows of any process match.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t text[256] = {};
        GetWindowTextW(w, text, 256);
        if (*s->title != text) return TRUE;
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (!s->pid || *s->pid == owner) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForTopLevelWindow(const std::wstring& title, DWORD pid, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  // Polls until a match appears. It returns the first window found, or nullptr if the timeout
  // passes.
  WaitUntil([&] {
    auto windows = FindTopLevelWindows(title, pid);
    if (!windows.empty()) found = windows.front();
    return found != nullptr;
  }, timeout);
  return found;
}

std::wstring WindowClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

HWND ChildWindowOfClass(HWND parent, const std::wstring& class_name) {
  // Walks only the direct children, in z-order, and returns the first one whose class matches
  // exactly. Returns nullptr if none match.
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (WindowClassName(child) == class_name) return child;
  }
  return nullptr;
}

RECT WindowRectIn(HWND window, HWND parent) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // Passing the RECT as two POINTs converts both corners from screen coordinates to the parent's
  // client coordinates.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace kelvor::e2e
