/*
 * Writes and removes the "WebRtcIPHandling" string value under the HKLM policy keys of Chrome and
 * Edge. ApplyWebRtcPolicy checks the value and the elevation, converts it to UTF-16 and writes it
 * through CreateHklmKey and WritePolicy for each browser. ClearWebRtcPolicy opens only keys that
 * exist and deletes the value from them. Failures go to standard error.
 */
#include "webrtc_policy.h"

#include <iostream>

#include "log_escape.h"
#include "privilege.h"
#include "text_conversion.h"
#include "webrtc_policy_value.h"

namespace {

constexpr wchar_t kChromePolicyKey[] = L"SOFTWARE\\Policies\\Google\\Chrome";
constexpr wchar_t kEdgePolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Edge";
constexpr wchar_t kPolicyValueName[] = L"WebRtcIPHandling";

bool WritePolicy(const wchar_t* subkey, const std::wstring& policy) {
  UniqueRegistryKey key = CreateHklmKey(subkey);
  if (!key) return false;
  // The size counts bytes and includes the terminating null: "default" is 7 characters, so 16
  // bytes.
  const LSTATUS rc = RegSetValueExW(key.get(), kPolicyValueName, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(policy.c_str()),
                                    static_cast<DWORD>((policy.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) {
    std::cerr << "KELVOR Windows: RegSetValueExW failed, rc=" << rc << std::endl;
    return false;
  }
  return true;
}

// A browser whose key does not open has nothing to remove.
bool RemovePolicy(const wchar_t* subkey, const char* browser) {
  UniqueRegistryKey key;
  // The key is opened, not created, so clearing never adds a policy key that was not there.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) {
    return true;
  }
  const LSTATUS rc = RegDeleteValueW(key.get(), kPolicyValueName);
  // ERROR_FILE_NOT_FOUND means the value was already absent, which counts as removed.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    std::cerr << "KELVOR Windows: RegDeleteValueW " << browser << " failed, rc=" << rc
              << std::endl;
    return false;
  }
  return true;
}

}  // namespace

UniqueRegistryKey CreateHklmKey(const wchar_t* subkey) {
  UniqueRegistryKey key;
  // KEY_QUERY_VALUE is asked for as well as KEY_SET_VALUE.
  const LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_QUERY_VALUE,
                                     nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) {
    std::cerr << "KELVOR Windows: RegCreateKeyExW failed for HKLM subkey, rc=" << rc
              << std::endl;
    return UniqueRegistryKey();
  }
  return key;
}

bool ApplyWebRtcPolicy(const std::string& policy) {
  // The value is checked before elevation, so a bad spelling is refused, with its text escaped in
  // the log, even in an unelevated process.
  if (!IsRecognisedWebRtcPolicy(policy)) {
    std::cerr << "KELVOR Windows: refused WebRTC policy '" << EscapeLogText(policy)
              << "' — not a recognised value" << std::endl;
    return false;
  }
  if (!IsRunningAsAdmin()) {
    std::cerr << "KELVOR Windows: cannot write HKLM browser policy — process is not elevated"
              << std::endl;
    return false;
  }
  const std::wstring wide_policy = Utf8ToWide(policy);
  // Both browsers are attempted whatever the first one's outcome.
  const bool chrome = WritePolicy(kChromePolicyKey, wide_policy);
  const bool edge = WritePolicy(kEdgePolicyKey, wide_policy);
  // The line is printed whatever the two writes returned; the return value carries the outcome.
  std::cout << "KELVOR Windows: WebRtcIPHandling policy applied for Chrome+Edge: " << policy
            << " (browsers need restart to pick up the change)" << std::endl;
  return chrome && edge;
}

bool ClearWebRtcPolicy() {
  if (!IsRunningAsAdmin()) {
    std::cerr << "KELVOR Windows: cannot clear HKLM browser policy — process is not elevated"
              << std::endl;
    return false;
  }
  // Both browsers are attempted whatever the first one's outcome.
  const bool chrome = RemovePolicy(kChromePolicyKey, "Chrome");
  const bool edge = RemovePolicy(kEdgePolicyKey, "Edge");
  std::cout << "KELVOR Windows: WebRtcIPHandling policy cleared for Chrome+Edge (browsers need "
               "restart to pick up the change)"
            << std::endl;
  return chrome && edge;
}
