/*
 * Checks a policy string against the four accepted values by a linear scan with exact,
 * case-sensitive comparison.
 */
#include "webrtc_policy_value.h"

#include <array>
#include <string_view>

bool IsRecognisedWebRtcPolicy(const std::string& policy) {
  static constexpr std::array<std::string_view, 4> kPolicies = {
      "default", "default_public_interface_only", "default_public_and_private_interfaces",
      "disable_non_proxied_udp"};
  for (std::string_view accepted : kPolicies) {
    if (policy == accepted) return true;
  }
  return false;
}
