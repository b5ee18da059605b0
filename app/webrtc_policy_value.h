// The browsers' WebRTC IP-handling policy values that KELVOR writes.
#ifndef KELVOR_APP_WEBRTC_POLICY_VALUE_H_
#define KELVOR_APP_WEBRTC_POLICY_VALUE_H_

#include <string>

// True for "default", "default_public_interface_only",
// "default_public_and_private_interfaces" and "disable_non_proxied_udp",
// compared exactly: a browser ignores any other spelling, so it is refused
// rather than written.
bool IsRecognisedWebRtcPolicy(const std::string& policy);

#endif  // KELVOR_APP_WEBRTC_POLICY_VALUE_H_
