#include "hysteria2_uri.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct UriCase {
  const char* name;
  std::string link;
  Hysteria2Uri expected;
};

// Field order: auth, host, port, sni, obfs, obfsPassword.
const UriCase kUriCases[] = {
    {"long scheme", "hysteria2://pass@vpn.example.com:443?sni=sni.example#Home",
     {"pass", "vpn.example.com", 443, "sni.example", "", ""}},
    {"short scheme", "hy2://pass@vpn.example.com:443?sni=sni.example#Home",
     {"pass", "vpn.example.com", 443, "sni.example", "", ""}},
    {"upper-case scheme is part of the auth", "HY2://pass@vpn.example.com:8443",
     {"HY2://pass", "vpn.example.com", 8443, "", "", ""}},
    {"upper-case scheme is part of the host", "HY2://vpn.example.com:8443",
     {"", "HY2://vpn.example.com", 8443, "", "", ""}},
    {"no scheme", "pass@vpn.example.com:9000", {"pass", "vpn.example.com", 9000, "", "", ""}},
    {"auth with escapes and plus", "hy2://us%40er%3Apa+ss%2B@h.example:443",
     {"us@er:pa ss+", "h.example", 443, "", "", ""}},
    {"no auth", "hy2://h.example:443", {"", "h.example", 443, "", "", ""}},
    {"second at sign belongs to the host", "hy2://a@b@h.example:1", {"a", "b@h.example", 1, "", "", ""}},
    {"IPv6 with port and path", "hy2://pw@[2001:db8::1]:8443/?sni=s.example",
     {"pw", "2001:db8::1", 8443, "s.example", "", ""}},
    {"IPv6 without port", "hy2://pw@[2001:db8::1]", {"pw", "2001:db8::1", 443, "", "", ""}},
    {"IPv6 followed by a path", "hy2://pw@[::1]/x", {"pw", "::1", 443, "", "", ""}},
    {"IPv6 without closing bracket", "hy2://pw@[::1:8443", {"pw", "", 443, "", "", ""}},
    {"unbracketed IPv6 splits at the last colon", "hy2://pw@::1:8443", {"pw", "::1", 8443, "", "", ""}},
    {"missing port", "hy2://pw@h.example", {"pw", "h.example", 443, "", "", ""}},
    {"empty port", "hy2://pw@h.example:", {"pw", "h.example", 443, "", "", ""}},
    {"port followed by a slash", "hy2://pw@h.example:8443/?obfs=salamander",
     {"pw", "h.example", 8443, "", "salamander", ""}},
    {"host followed by a slash and no port", "hy2://pw@h.example/?sni=s.example",
     {"pw", "h.example/", 443, "s.example", "", ""}},
    {"port with leading blank", "hy2://pw@h: 80", {"pw", "h", 80, "", "", ""}},
    {"port with plus sign", "hy2://pw@h:+80", {"pw", "h", 80, "", "", ""}},
    {"negative port kept", "hy2://pw@h:-5", {"pw", "h", -5, "", "", ""}},
    {"port above 65535 kept", "hy2://pw@h:99999", {"pw", "h", 99999, "", "", ""}},
    {"largest 32-bit port", "hy2://pw@h:2147483647", {"pw", "h", 2147483647, "", "", ""}},
    {"port beyond 32 bits", "hy2://pw@h:2147483648", {"pw", "h", 443, "", "", ""}},
    {"port beyond 64 bits", "hy2://pw@h:99999999999999999999", {"pw", "h", 443, "", "", ""}},
    {"port with trailing letters", "hy2://pw@h:12ab", {"pw", "h", 12, "", "", ""}},
    {"port of letters", "hy2://pw@h:abc", {"pw", "h", 443, "", "", ""}},
    {"obfs password with encoded and bare plus",
     "hy2://pw@h.example:443?obfs=salamander&obfs-password=gr%2Bass+x",
     {"pw", "h.example", 443, "", "salamander", "gr+ass x"}},
    {"value keeps later equals signs", "hy2://pw@h:1?obfs-password=a=b%3D", {"pw", "h", 1, "", "", "a=b="}},
    {"fragment dropped before the query", "hy2://pw@h:1#My%20Server?sni=s.example",
     {"pw", "h", 1, "", "", ""}},
    {"fragment dropped before the auth", "hy2://h:1#name@x", {"", "h", 1, "", "", ""}},
    {"repeated key keeps the later value", "hy2://pw@h:1?sni=first&sni=second",
     {"pw", "h", 1, "second", "", ""}},
    {"empty items, bare keys and unknown keys", "hy2://pw@h:1?&&sni&insecure=1&obfs=&sni=s&pinSHA256=ab",
     {"pw", "h", 1, "s", "", ""}},
    {"keys are not decoded", "hy2://pw@h:1?s%6Ei=x", {"pw", "h", 1, "", "", ""}},
    {"at sign inside the query", "hy2://h:1?sni=a@b", {"", "h", 1, "a@b", "", ""}},
    {"empty link", "", {"", "", 443, "", "", ""}},
};

TEST(ParseHysteria2Uri, ReadsShareLinksAsPasted) {
  for (const auto& c : kUriCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.link);
    const Hysteria2Uri uri = ParseHysteria2Uri(c.link);
    EXPECT_EQ(uri.auth, c.expected.auth);
    EXPECT_EQ(uri.host, c.expected.host);
    EXPECT_EQ(uri.port, c.expected.port);
    EXPECT_EQ(uri.sni, c.expected.sni);
    EXPECT_EQ(uri.obfs, c.expected.obfs);
    EXPECT_EQ(uri.obfsPassword, c.expected.obfsPassword);
  }
}

}  // namespace
