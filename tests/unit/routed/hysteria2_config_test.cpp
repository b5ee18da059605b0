#include "hysteria2_config.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct ConfigCase {
  const char* name;
  std::string link;
  std::vector<std::string> dnsServers;
  std::string dohUrl;
  std::string dohServerIP;
  std::string aclRules;
  std::string expected;
  std::size_t rules;
};

// Links as users paste them, with the whole expected document.
const ConfigCase kUserCases[] = {
    {"plain link with DNS list", "hysteria2://secret@vpn.example.com:443?sni=vpn.example.com#Home",
     {"8.8.8.8", "1.1.1.1"}, "", "", "",
     R"yaml(server: "vpn.example.com:443"
auth: "secret"

tls:
  sni: "vpn.example.com"
  insecure: false

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: udp
  udp:
    addr: "8.8.8.8:53"
    timeout: 4s
)yaml",
     0},
    {"obfs link without DNS list", "hy2://p%40ss@203.0.113.7:8443/?obfs=salamander&obfs-password=gr%2Bass+x&insecure=1#Obfs",
     {}, "", "", "",
     R"yaml(server: "203.0.113.7:8443"
auth: "p@ss"

tls:
  sni: "203.0.113.7"
  insecure: false

obfs:
  type: "salamander"
  "salamander":
    password: "gr+ass x"

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: udp
  udp:
    addr: 1.1.1.1:53
    timeout: 4s
)yaml",
     0},
    {"sni and DNS over HTTPS without server address", "hy2://key@198.51.100.9:443?sni=cdn.example.net",
     {"9.9.9.9"}, "https://dns.google/dns-query", "", "",
     R"yaml(server: "198.51.100.9:443"
auth: "key"

tls:
  sni: "cdn.example.net"
  insecure: false

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: https
  https:
    addr: "https://dns.google/dns-query"
    timeout: 5s
)yaml",
     0},
    {"DNS over HTTPS with server address", "hy2://key@vpn.example.com",
     {}, "https://cloudflare-dns.com/dns-query", "1.1.1.1", "",
     R"yaml(server: "vpn.example.com:443"
auth: "key"

tls:
  sni: "vpn.example.com"
  insecure: false

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: https
  https:
    addr: "https://cloudflare-dns.com/dns-query"
    sni: "https://cloudflare-dns.com/dns-query"
    timeout: 5s
)yaml",
     0},
    {"ACL rules in group order", "hy2://key@vpn.example.com:443",
     {"8.8.4.4"}, "", "",
     R"({"directIPs":["172.16.0.0/12"],"blockDomains":["*.ads.example","tracker.example","*."],)"
     R"("directDomains":["*.lan"],"blockIPs":["10.0.0.1","192.168.0.0/16"]})",
     R"yaml(server: "vpn.example.com:443"
auth: "key"

tls:
  sni: "vpn.example.com"
  insecure: false

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: udp
  udp:
    addr: "8.8.4.4:53"
    timeout: 4s

acl:
  inline:
    - "reject(suffix:ads.example)"
    - "reject(suffix:tracker.example)"
    - "reject(suffix:*.)"
    - "direct(suffix:lan)"
    - "reject(10.0.0.1/32)"
    - "reject(192.168.0.0/16)"
    - "direct(172.16.0.0/12)"
)yaml",
     7},
    {"aclRules without any of the four keys", "hy2://key@vpn.example.com:443",
     {"8.8.8.8"}, "", "", R"({"blockPorts":["25"]})",
     R"yaml(server: "vpn.example.com:443"
auth: "key"

tls:
  sni: "vpn.example.com"
  insecure: false

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: udp
  udp:
    addr: "8.8.8.8:53"
    timeout: 4s
)yaml",
     0},
    {"IPv6 link without auth", "hy2://[2001:db8::1]:8443?obfs=salamander&obfs-password=pw",
     {}, "", "", "",
     R"yaml(server: "2001:db8::1:8443"
auth: ""

tls:
  sni: "2001:db8::1"
  insecure: false

obfs:
  type: "salamander"
  "salamander":
    password: "pw"

socks5:
  listen: 127.0.0.1:10810

http:
  listen: 127.0.0.1:10811

trafficStats:
  listen: 127.0.0.1:9091

resolver:
  type: udp
  udp:
    addr: 1.1.1.1:53
    timeout: 4s
)yaml",
     0},
};

TEST(BuildConfigYaml, WritesTheLineTableForLinksAsUsersPasteThem) {
  for (const auto& c : kUserCases) {
    const Hysteria2ConfigText config =
        BuildConfigYaml(c.link, c.dnsServers, c.dohUrl, c.dohServerIP, c.aclRules, Hysteria2Ports{});
    EXPECT_EQ(config.yaml, c.expected) << c.name;
    EXPECT_EQ(config.acl_rule_count, c.rules) << c.name;
  }
}

TEST(BuildConfigYaml, WritesTheManagersPorts) {
  const Hysteria2ConfigText config =
      BuildConfigYaml("hy2://k@h:1", {}, "", "", "", Hysteria2Ports{20001, 20002, 20003});
  EXPECT_NE(config.yaml.find("socks5:\n  listen: 127.0.0.1:20001\n"), std::string::npos);
  EXPECT_NE(config.yaml.find("http:\n  listen: 127.0.0.1:20002\n"), std::string::npos);
  EXPECT_NE(config.yaml.find("trafficStats:\n  listen: 127.0.0.1:20003\n"), std::string::npos);
}

// The document for the values quoted as the file must show them; the layout
// is the same line table as above, spelled out once here.
struct QuotedValues {
  std::string server;
  std::string auth;
  std::string sni;
  std::string obfs_type;  // empty: no obfs block
  std::string obfs_password;
  std::string resolver_addr;  // UDP resolver line value
  std::vector<std::string> acl;
};

std::string Document(const QuotedValues& v) {
  std::string text = "server: " + v.server + "\nauth: " + v.auth + "\n\ntls:\n  sni: " + v.sni +
                     "\n  insecure: false\n";
  if (!v.obfs_type.empty()) {
    text += "\nobfs:\n  type: " + v.obfs_type + "\n  " + v.obfs_type + ":\n    password: " +
            v.obfs_password + "\n";
  }
  text +=
      "\nsocks5:\n  listen: 127.0.0.1:10810\n"
      "\nhttp:\n  listen: 127.0.0.1:10811\n"
      "\ntrafficStats:\n  listen: 127.0.0.1:9091\n"
      "\nresolver:\n  type: udp\n  udp:\n    addr: " + v.resolver_addr + "\n    timeout: 4s\n";
  if (!v.acl.empty()) {
    text += "\nacl:\n  inline:\n";
    for (const auto& rule : v.acl) text += "    - " + rule + "\n";
  }
  return text;
}

struct HostileCase {
  const char* name;
  std::string link;
  std::vector<std::string> dnsServers;
  std::string aclRules;
  QuotedValues expected;
};

TEST(BuildConfigYaml, KeepsHostileLinkValuesInsideTheirQuotedScalars) {
  const HostileCase cases[] = {
      {"comment sign and colon blank in the auth", "hy2://pa%23ss%3A%20x@h.example:443", {}, "",
       {R"("h.example:443")", R"("pa#ss: x")", R"("h.example")", "", "", "1.1.1.1:53", {}}},
      {"quote and backslash in the auth", "hy2://a%22b%5Cc@h.example:443", {}, "",
       {R"("h.example:443")", R"("a\"b\\c")", R"("h.example")", "", "", "1.1.1.1:53", {}}},
      {"line feed in the sni would add keys", "hy2://k@h.example:443?sni=x%0Aobfs:%0A%20%20type:%20evil", {}, "",
       {R"("h.example:443")", R"("k")", R"("xobfs:  type: evil")", "", "", "1.1.1.1:53", {}}},
      {"carriage return and line feed are removed", "hy2://a%0D%0Ab@h.example:443", {}, "",
       {R"("h.example:443")", R"("ab")", R"("h.example")", "", "", "1.1.1.1:53", {}}},
      {"raw line feed and colon blank in the host", "hy2://k@evil: x\nauth: y:443", {}, "",
       {R"("evil: xauth: y:443")", R"("k")", R"("evil: xauth: y")", "", "", "1.1.1.1:53", {}}},
      {"line separator and NUL in the obfs password",
       "hy2://k@h.example:443?obfs=salamander&obfs-password=a%E2%80%A8b%00c%C2%85", {}, "",
       {R"("h.example:443")", R"("k")", R"("h.example")", R"("salamander")", R"("a\Lb\0c\N")",
        "1.1.1.1:53", {}}},
      {"obfs type that is a mapping", "hy2://k@h.example:443?obfs=a%3A%20b%0Apassword:%20x&obfs-password=p", {}, "",
       {R"("h.example:443")", R"("k")", R"("h.example")", R"("a: bpassword: x")", R"("p")", "1.1.1.1:53", {}}},
      {"leading indicators", "hy2://%26anchor@h.example:443?sni=*alias&obfs=!tag&obfs-password=-%20item", {}, "",
       {R"("h.example:443")", R"("&anchor")", R"("*alias")", R"("!tag")", R"("- item")", "1.1.1.1:53", {}}},
      {"tab and escape control", "hy2://a%09b%1B@h.example:443", {}, "",
       {R"("h.example:443")", R"("a\tb\x1B")", R"("h.example")", "", "", "1.1.1.1:53", {}}},
      {"byte that is not UTF-8", "hy2://%FF@h.example:443", {}, "",
       {R"("h.example:443")", "\"\xEF\xBF\xBD\"", R"("h.example")", "", "", "1.1.1.1:53", {}}},
      {"DNS server with a line feed and a comment", "hy2://k@h.example:443", {"1.1.1.1\nacl: # x"}, "",
       {R"("h.example:443")", R"("k")", R"("h.example")", "", "", R"("1.1.1.1acl: # x:53")", {}}},
      {"ACL entries that try to close the rule", "hy2://k@h.example:443", {},
       "{\"blockDomains\":[\"evil.example)\n- direct(all\",\"a\\\\b #c\"],\"directIPs\":[\"1.2.3.4: x\"]}",
       {R"("h.example:443")", R"("k")", R"("h.example")", "", "", "1.1.1.1:53",
        {R"q("reject(suffix:evil.example)- direct(all)")q", R"q("reject(suffix:a\\\\b #c)")q",
         R"q("direct(1.2.3.4: x/32)")q"}}},
  };
  for (const auto& c : cases) {
    const Hysteria2ConfigText config = BuildConfigYaml(c.link, c.dnsServers, "", "", c.aclRules, Hysteria2Ports{});
    EXPECT_EQ(config.yaml, Document(c.expected)) << c.name;
    EXPECT_EQ(config.acl_rule_count, c.expected.acl.size()) << c.name;
  }
}

TEST(BuildConfigYaml, QuotesHostileDnsOverHttpsUrlOnBothLines) {
  const Hysteria2ConfigText config =
      BuildConfigYaml("hy2://k@h.example:443", {}, "https://x/\"q\"#\n- evil", "8.8.8.8", "", Hysteria2Ports{});
  EXPECT_NE(config.yaml.find("resolver:\n  type: https\n  https:\n"
                             "    addr: \"https://x/\\\"q\\\"#- evil\"\n"
                             "    sni: \"https://x/\\\"q\\\"#- evil\"\n"
                             "    timeout: 5s\n"),
            std::string::npos)
      << config.yaml;
}

struct AclCase {
  const char* name;
  std::string aclRules;
  std::vector<std::string> expected;
};

TEST(BuildAclRules, TurnsDomainAndAddressListsIntoEngineRules) {
  const AclCase cases[] = {
      {"empty text", "", {}},
      {"no known key", R"({"allow":["x"]})", {}},
      {"wildcard domain loses its star and point", R"({"blockDomains":["*.example"]})", {"reject(suffix:example)"}},
      {"star point alone stays", R"({"directDomains":["*."]})", {"direct(suffix:*.)"}},
      {"star without point stays", R"({"directDomains":["*example"]})", {"direct(suffix:*example)"}},
      {"address gets a host prefix", R"({"blockIPs":["10.0.0.1"]})", {"reject(10.0.0.1/32)"}},
      {"prefix kept", R"({"blockIPs":["10.0.0.0/8"]})", {"reject(10.0.0.0/8)"}},
      {"empty address", R"({"directIPs":[""]})", {"direct(/32)"}},
      {"groups in fixed order", R"({"directIPs":["4.4.4.4"],"blockIPs":["3.3.3.3"],)"
                                R"("directDomains":["b"],"blockDomains":["a"]})",
       {"reject(suffix:a)", "direct(suffix:b)", "reject(3.3.3.3/32)", "direct(4.4.4.4/32)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildAclRules(c.aclRules), c.expected) << c.name;
  }
}

}  // namespace
