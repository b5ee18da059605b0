/*
 * Checks IsRecognisedWebRtcPolicy against the four accepted values and against near misses that
 * differ in case, surrounding blanks, a prefix, dash separators, emptiness or an embedded null.
 */
#include "webrtc_policy_value.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PolicyCase {
  const char* name;
  std::string policy;
  bool recognised;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class WebRtcPolicyValueTest : public testing::TestWithParam<PolicyCase> {};

TEST_P(WebRtcPolicyValueTest, OnlyTheFourExactValuesAreRecognised) {
  EXPECT_EQ(IsRecognisedWebRtcPolicy(GetParam().policy), GetParam().recognised);
}

// EmbeddedNull is built with an explicit length of 9, so the null and the trailing x stay in the
// string; the check must look at the whole string and not stop at the null. Each case's name field
// becomes its test name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Values, WebRtcPolicyValueTest,
    testing::Values(
        PolicyCase{"Default", "default", true},
        PolicyCase{"PublicInterfaceOnly", "default_public_interface_only", true},
        PolicyCase{"PublicAndPrivate", "default_public_and_private_interfaces", true},
        PolicyCase{"DisableNonProxiedUdp", "disable_non_proxied_udp", true},
        PolicyCase{"CapitalD", "Default", false},
        PolicyCase{"UpperCase", "DISABLE_NON_PROXIED_UDP", false},
        PolicyCase{"TrailingBlank", "default ", false},
        PolicyCase{"LeadingBlank", " default", false},
        PolicyCase{"Prefix", "default_public", false},
        PolicyCase{"Empty", "", false},
        PolicyCase{"EmbeddedNull", std::string("default\0x", 9), false},
        PolicyCase{"ChromeSpellingWithDashes", "disable-non-proxied-udp", false}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

}  // namespace
