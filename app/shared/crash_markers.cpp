/*
 * Sets, clears and reads the per-user crash markers as DWORD values under one HKEY_CURRENT_USER
 * key. Each call opens its own key handle, which UniqueRegistryKey closes.
 */
#include "crash_markers.h"

#include <windows.h>

#include "unique_registry_key.h"

namespace {

void SetMarker(const char* marker) {
  UniqueRegistryKey key;
  // RegCreateKeyExA creates the key on the first mark and opens it after that.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kCrashMarkerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  const DWORD active = 1;
  RegSetValueExA(key.get(), marker, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&active),
                 sizeof(active));
}

void ClearMarker(const char* marker) {
  // The key is only opened, not created: when it is absent there is no marker to clear.
  UniqueRegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kCrashMarkerKey, 0, KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  // A value that is already absent makes this fail silently, so clearing twice is harmless.
  RegDeleteValueA(key.get(), marker);
}

}  // namespace

bool CrashMarkerSet(const char* marker) {
  DWORD value = 0;
  DWORD type = 0;
  {
    UniqueRegistryKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kCrashMarkerKey, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS) {
      return false;
    }
    DWORD size = sizeof(value);
    // A value larger than four bytes does not fit `value`, so the query fails and the marker reads
    // as clean.
    if (RegQueryValueExA(key.get(), marker, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS) {
      return false;
    }
  }
  return type == REG_DWORD && value != 0;
}

void MarkKillSwitchActive() { SetMarker(kKillSwitchMarker); }
void MarkProxyActive() { SetMarker(kProxyMarker); }
void ClearKillSwitchMarker() { ClearMarker(kKillSwitchMarker); }
void ClearProxyMarker() { ClearMarker(kProxyMarker); }
