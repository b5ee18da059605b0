// The machine-wide Chrome and Edge policy "WebRtcIPHandling" under HKLM.
// Writing HKLM needs elevation, which is checked before any write.
#ifndef KELVOR_APP_WEBRTC_POLICY_H_
#define KELVOR_APP_WEBRTC_POLICY_H_

#include <windows.h>

#include <string>

#include "unique_registry_key.h"

// Writes `policy` for both browsers. True only when it is a recognised value,
// the process is elevated and both values were written.
bool ApplyWebRtcPolicy(const std::string& policy);

// Removes the value for both browsers and leaves their keys. True unless a
// deletion failed; a missing key or value counts as removed.
bool ClearWebRtcPolicy();

// Opens HKLM\`subkey` for setting and querying values, creating the keys on
// its path that are missing. Empty on failure, with a line on standard error.
UniqueRegistryKey CreateHklmKey(const wchar_t* subkey);

#endif  // KELVOR_APP_WEBRTC_POLICY_H_
