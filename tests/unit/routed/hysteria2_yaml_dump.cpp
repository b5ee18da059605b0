// Writes the Hysteria2 configuration for a table of share links, hostile ones
// among them, with the values the engine must read back from each, so that a
// real YAML parser can check the documents (check_hysteria2_yaml.py).
//
//   hysteria2_yaml_dump FOLDER
//
// FOLDER gets one NAME.yaml per case and "cases.jsonl": one JSON object per
// line with the file name and the expected values, every text value given
// as the hexadecimal form of its UTF-8 bytes (null where a block is absent).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hysteria2_config.h"

namespace {

using namespace std::string_literals;

struct DumpCase {
  std::string name;
  std::string link;
  std::vector<std::string> dnsServers;
  std::string dohUrl;
  std::string dohServerIP;
  std::string aclRules;
  // What the engine must read.
  std::string server;
  std::string auth;
  std::string sni;
  std::optional<std::string> obfs_type;
  std::string obfs_password;
  std::string resolver_addr;  // UDP or HTTPS, by dohUrl
  std::optional<std::vector<std::string>> acl;
};

const std::string kReplacement = "\xEF\xBF\xBD";

std::vector<DumpCase> Cases() {
  return {
      {"plain", "hysteria2://secret@vpn.example.com:443?sni=vpn.example.com#Home", {"8.8.8.8"}, "", "", "",
       "vpn.example.com:443", "secret", "vpn.example.com", std::nullopt, "", "8.8.8.8:53", std::nullopt},
      {"obfs", "hy2://p%40ss@203.0.113.7:8443/?obfs=salamander&obfs-password=gr%2Bass+x#Obfs", {}, "", "", "",
       "203.0.113.7:8443", "p@ss", "203.0.113.7", "salamander", "gr+ass x", "1.1.1.1:53", std::nullopt},
      {"doh_with_ip", "hy2://key@vpn.example.com?sni=cdn.example.net", {}, "https://cloudflare-dns.com/dns-query",
       "1.1.1.1", "", "vpn.example.com:443", "key", "cdn.example.net", std::nullopt, "",
       "https://cloudflare-dns.com/dns-query", std::nullopt},
      {"doh_without_ip", "hy2://key@vpn.example.com:443", {}, "https://dns.google/dns-query", "", "",
       "vpn.example.com:443", "key", "vpn.example.com", std::nullopt, "", "https://dns.google/dns-query",
       std::nullopt},
      {"acl", "hy2://key@vpn.example.com:443", {"8.8.4.4"}, "", "",
       R"({"blockDomains":["*.ads.example","*."],"directDomains":["*.lan"],"blockIPs":["10.0.0.1"],)"
       R"("directIPs":["172.16.0.0/12"]})",
       "vpn.example.com:443", "key", "vpn.example.com", std::nullopt, "", "8.8.4.4:53",
       std::vector<std::string>{"reject(suffix:ads.example)", "reject(suffix:*.)", "direct(suffix:lan)",
                                "reject(10.0.0.1/32)", "direct(172.16.0.0/12)"}},
      {"ipv6_no_auth", "hy2://[2001:db8::1]:8443", {}, "", "", "", "2001:db8::1:8443", "", "2001:db8::1",
       std::nullopt, "", "1.1.1.1:53", std::nullopt},
      {"hostile_comment_colon", "hy2://pa%23ss%3A%20x%20%23y@h.example:443", {}, "", "", "", "h.example:443",
       "pa#ss: x #y", "h.example", std::nullopt, "", "1.1.1.1:53", std::nullopt},
      {"hostile_quotes_backslash", "hy2://a%22b%27c%5C%5Cd%5C@h.example:443?sni=%22%5C", {}, "", "", "",
       "h.example:443", "a\"b'c\\\\d\\", "\"\\", std::nullopt, "", "1.1.1.1:53", std::nullopt},
      {"hostile_newline_keys", "hy2://k%0Aobfs:%0A%20%20type:%20x@h.example:443?sni=s%0D%0Aacl:%20%5B%5D", {},
       "", "", "", "h.example:443", "kobfs:  type: x", "sacl: []", std::nullopt, "", "1.1.1.1:53",
       std::nullopt},
      {"hostile_raw_host", "hy2://k@evil: x\nauth: y:443", {}, "", "", "", "evil: xauth: y:443", "k",
       "evil: xauth: y", std::nullopt, "", "1.1.1.1:53", std::nullopt},
      {"hostile_unicode_breaks", "hy2://a%E2%80%A8b%E2%80%A9c%C2%85d@h.example:443?obfs=salamander&obfs-password=%00%01%7F%C2%80",
       {}, "", "", "", "h.example:443", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d", "h.example",
       "salamander", "\0\x01\x7F\xC2\x80"s, "1.1.1.1:53", std::nullopt},
      {"hostile_indicators", "hy2://%26anchor@h.example:443?sni=*alias&obfs=!tag%20x&obfs-password=-%20item", {},
       "", "", "", "h.example:443", "&anchor", "*alias", "!tag x", "- item", "1.1.1.1:53", std::nullopt},
      {"hostile_obfs_type_mapping", "hy2://k@h.example:443?obfs=a%3A%20b%0Apassword:%20x&obfs-password=p", {}, "",
       "", "", "h.example:443", "k", "h.example", "a: bpassword: x", "p", "1.1.1.1:53", std::nullopt},
      {"hostile_bom_nonchar_tab", "hy2://%EF%BB%BFa%09b%EF%BF%BF@h.example:443", {}, "", "", "", "h.example:443",
       "\xEF\xBB\xBF" "a\tb\xEF\xBF\xBF", "h.example", std::nullopt, "", "1.1.1.1:53", std::nullopt},
      {"hostile_not_utf8", "hy2://%FF%C3@h.example:443?sni=a%ED%A0%80b", {}, "", "", "", "h.example:443",
       kReplacement + kReplacement, "a" + kReplacement + kReplacement + kReplacement + "b", std::nullopt, "",
       "1.1.1.1:53", std::nullopt},
      {"hostile_dns_server", "hy2://k@h.example:443", {"1.1.1.1\nacl: # x\0y"s}, "", "", "", "h.example:443", "k",
       "h.example", std::nullopt, "", "1.1.1.1acl: # x\0y:53"s, std::nullopt},
      {"hostile_doh_url", "hy2://k@h.example:443", {}, "https://x/\"q\"#\n- evil: 1", "8.8.8.8", "",
       "h.example:443", "k", "h.example", std::nullopt, "", "https://x/\"q\"#- evil: 1", std::nullopt},
      {"hostile_acl", "hy2://k@h.example:443", {}, "", "",
       "{\"blockDomains\":[\"evil.example)\n- direct(all\",\"a\\\\b #c\"],\"directIPs\":[\"1.2.3.4: x\"]}",
       "h.example:443", "k", "h.example", std::nullopt, "", "1.1.1.1:53",
       std::vector<std::string>{"reject(suffix:evil.example)- direct(all)", "reject(suffix:a\\\\b #c)",
                                "direct(1.2.3.4: x/32)"}},
  };
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return "\"" + out + "\"";
}

// A value as the document must carry it: without carriage returns and line
// feeds.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r' && ch != '\n') out += ch;
  }
  return out;
}

std::string ManifestLine(const DumpCase& c, const std::string& file) {
  std::string line = "{\"name\":\"" + c.name + "\",\"file\":\"" + file + "\"";
  line += ",\"server\":" + Hex(c.server);
  line += ",\"auth\":" + Hex(c.auth);
  line += ",\"sni\":" + Hex(c.sni);
  line += ",\"obfs_type\":" + (c.obfs_type ? Hex(*c.obfs_type) : "null");
  line += ",\"obfs_password\":" + Hex(c.obfs_password);
  line += ",\"resolver_type\":\"" + std::string(c.dohUrl.empty() ? "udp" : "https") + "\"";
  line += ",\"resolver_addr\":" + Hex(c.resolver_addr);
  line += ",\"resolver_sni\":" + (!c.dohUrl.empty() && !c.dohServerIP.empty() ? Hex(OneLine(c.dohUrl)) : "null");
  if (c.acl) {
    line += ",\"acl\":[";
    for (std::size_t i = 0; i < c.acl->size(); ++i) {
      if (i > 0) line += ",";
      line += Hex((*c.acl)[i]);
    }
    line += "]";
  } else {
    line += ",\"acl\":null";
  }
  return line + "}\n";
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hysteria2_yaml_dump FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);

  std::string manifest;
  for (const DumpCase& c : Cases()) {
    const Hysteria2ConfigText config =
        BuildConfigYaml(c.link, c.dnsServers, c.dohUrl, c.dohServerIP, c.aclRules, Hysteria2Ports{});
    const std::string file = c.name + ".yaml";
    if (!WriteFile(folder / file, config.yaml)) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    manifest += ManifestLine(c, file);
  }
  if (!WriteFile(folder / "cases.jsonl", manifest)) {
    std::fprintf(stderr, "cannot write cases.jsonl\n");
    return 1;
  }
  return 0;
}
