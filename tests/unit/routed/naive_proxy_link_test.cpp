#include "naive_proxy_link.h"

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct GuardCase {
  const char* name;
  std::string url;
  std::string guarded;
  bool valid_scheme;
  bool control;
  bool accepted;
};

const std::string kLong4096 = "https://u:p@h.example/" + std::string(4096 - 22, 'a');
const std::string kLong4097 = kLong4096 + "a";

const GuardCase kGuardCases[] = {
    {"naive+ prefix dropped", "naive+https://user:pass@proxy.example.com:443",
     "https://user:pass@proxy.example.com:443", true, false, true},
    {"http", "http://u:p@h:80", "http://u:p@h:80", true, false, true},
    {"quic", "naive+quic://u:p@h:443", "quic://u:p@h:443", true, false, true},
    {"socks without user information", "socks://h.example:1080", "socks://h.example:1080", true, false,
     true},
    {"redir", "redir://h:1", "redir://h:1", true, false, true},
    {"unlisted scheme", "ftp://u:p@h:21", "ftp://u:p@h:21", false, false, false},
    {"upper-case scheme", "HTTPS://u:p@h:443", "HTTPS://u:p@h:443", false, false, false},
    {"upper-case prefix is not dropped", "NAIVE+https://h:443", "NAIVE+https://h:443", false, false,
     false},
    {"prefix only once", "naive+naive+https://h", "naive+https://h", false, false, false},
    {"no scheme", "u:p@h:443", "u:p@h:443", false, false, false},
    {"empty", "", "", false, false, false},
    {"query cut", "https://u:p@h:443?padding=1", "https://u:p@h:443", true, false, true},
    {"fragment before the query", "https://u:p@h:443#name?x=1", "https://u:p@h:443", true, false, true},
    {"control byte in the query", "https://u:p@h:443?x=\x01\n", "https://u:p@h:443", true, false, true},
    {"control byte in the fragment", "https://u:p@h:443#a\tb", "https://u:p@h:443", true, false, true},
    {"DEL before the cut", "https://u:p\x7F@h:443#x", "https://u:p\x7F@h:443", true, true, false},
    {"line feed in the host", "https://h\n.example", "https://h\n.example", true, true, false},
    {"bytes of 0x80 and above allowed", "https://\xC3\xBC\x73\x65r:p@h:443",
     "https://\xC3\xBC\x73\x65r:p@h:443", true, false, true},
    {"bad scheme and control byte", "ftp://\x1F", "ftp://\x1F", false, true, false},
    {"4096 bytes", kLong4096, kLong4096, true, false, true},
    {"4097 bytes", kLong4097, kLong4097, true, false, false},
    {"4097 bytes before the cut are 4096 after it", "naive+" + kLong4096 + "?q", kLong4096, true, false,
     true},
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

class ProxyUrlGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ProxyUrlGuardTest, CutsAndJudges) {
  const GuardCase& c = GetParam();
  const ProxyUrlCheck check = ValidateProxyUrl(c.url);
  EXPECT_EQ(check.guarded, c.guarded);
  EXPECT_EQ(check.valid_scheme, c.valid_scheme);
  EXPECT_EQ(check.control, c.control);
  EXPECT_EQ(check.accepted(), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyUrlGuardTest, ::testing::ValuesIn(kGuardCases),
                         [](const ::testing::TestParamInfo<GuardCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ProxyUrlRejectionTest, TellsWhichGuardFailedAndTheSizeOnly) {
  EXPECT_EQ(ProxyUrlRejection(ValidateProxyUrl(kLong4097)),
            "rejected proxy URL: scheme/control/size guard failed (valid_scheme=1 control=0 size=4097)");
  EXPECT_EQ(ProxyUrlRejection(ValidateProxyUrl("HTTPS://secret@h")),
            "rejected proxy URL: scheme/control/size guard failed (valid_scheme=0 control=0 size=16)");
  EXPECT_EQ(ProxyUrlRejection(ValidateProxyUrl("naive+https://s\x7F@h#frag")),
            "rejected proxy URL: scheme/control/size guard failed (valid_scheme=1 control=1 size=12)");
}

TEST(ProxyUrlSchemeTest, KeepsTheTextThroughTheFirstSeparator) {
  EXPECT_EQ(ProxyUrlScheme("https://u:p@h:443"), "https://");
  EXPECT_EQ(ProxyUrlScheme("socks://h://x"), "socks://");
}

struct JsonCase {
  const char* name;
  std::string text;
  std::string escaped;
};

const JsonCase kJsonCases[] = {
    {"plain", "https://u:p@h:443", "https://u:p@h:443"},
    {"short escapes", std::string("\b\t\n\f\r", 5), "\\b\\t\\n\\f\\r"},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
    {"other control bytes in lower-case hex", std::string("\x00\x01\x1b\x1F", 4),
     "\\u0000\\u0001\\u001b\\u001f"},
    {"DEL, slash and UTF-8 unchanged", "\x7F/\xC3\xBC\xFF", "\x7F/\xC3\xBC\xFF"},
    {"empty", "", ""},
};

TEST(JsonEscapeTest, EscapesOnlyWhatJsonNeeds) {
  for (const JsonCase& c : kJsonCases) {
    EXPECT_EQ(JsonEscape(c.text), c.escaped) << c.name;
  }
}

TEST(NaiveConfigJsonTest, EightLinesEndedByLineFeeds) {
  EXPECT_EQ(BuildNaiveConfigJson("https://us\"er:p\\w@h.example:443", 10812, 10813),
            "{\n"
            "  \"listen\": [\n"
            "    \"socks://127.0.0.1:10812\",\n"
            "    \"http://127.0.0.1:10813\"\n"
            "  ],\n"
            "  \"proxy\": \"https://us\\\"er:p\\\\w@h.example:443\",\n"
            "  \"log\": \"\"\n"
            "}\n");
  EXPECT_EQ(BuildNaiveConfigJson("socks://h:1080", 1, 65535).find('\r'), std::string::npos);
}

TEST(NaiveCommandLineTest, OnlyTheTwoQuotedPaths) {
  EXPECT_EQ(NaiveCommandLine("C:\\K\\naive.exe", "C:\\D\\naive_config.json"),
            "\"C:\\K\\naive.exe\" \"C:\\D\\naive_config.json\"");
}

struct HostCase {
  const char* link;
  const char* host;
  int32_t port;
  const char* auth;
};

const HostCase kHostCases[] = {
    {"naive+https://user:pass@proxy.example.com:8443", "proxy.example.com", 8443, "user:pass"},
    {"https://user:pass@proxy.example.com", "proxy.example.com", 443, "user:pass"},
    {"socks://host.example:1080", "host.example", 1080, ""},
    {"quic://u@[2001:db8::7]:443?x=1#n", "2001:db8::7", 443, "u"},
    {"naive+http://[::1]", "::1", 443, ""},
    {"redir://u:p@10.0.0.1:81#name@x", "10.0.0.1", 81, "u:p"},
    // The share-link schemes of Hysteria2 are not this reader's.
    {"https://hy2://u@h:1", "h", 1, "hy2://u"},
    {"HTTPS://u@h:2", "h", 2, "HTTPS://u"},
    {"", "", 443, ""},
};

TEST(ParseProxyUriTest, FindsTheServerHost) {
  for (const HostCase& c : kHostCases) {
    const Hysteria2Uri uri = ParseProxyUri(c.link);
    EXPECT_EQ(uri.host, c.host) << c.link;
    EXPECT_EQ(uri.port, c.port) << c.link;
    EXPECT_EQ(uri.auth, c.auth) << c.link;
  }
}

}  // namespace
