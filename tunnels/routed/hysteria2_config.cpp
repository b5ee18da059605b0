/*
 * Turns a Hysteria2 share link and the start settings into the engine's YAML config.
 * BuildConfigYaml parses the link and appends sections to a Lines buffer in a fixed order: server
 * and auth, tls, an optional obfs block, the three local listeners, the resolver, and an optional
 * inline ACL built by BuildAclRules. Every value that comes from outside passes through YamlValue
 * first.
 */
#include "hysteria2_config.h"

#include <string>
#include <utility>

#include "hysteria2_uri.h"
#include "json_scan.h"
#include "yaml_text.h"

namespace {

constexpr char kFallbackDnsLine[] = "    addr: 1.1.1.1:53";

// A text value of the document: without its carriage returns and line
// feeds, so that the engine sees no value span lines (not even escaped),
// then quoted so that nothing in it can become document structure.
std::string YamlValue(const std::string& text) {
  std::string one_line;
  one_line.reserve(text.size());
  // Only CR and LF are dropped, so "a\r\nb" becomes "ab" before it is quoted.
  for (char c : text) {
    if (c != '\r' && c != '\n') one_line += c;
  }
  return YamlQuoted(one_line);
}

std::string WithoutWildcard(const std::string& domain) {
  // "*.example.com" gives "example.com"; a bare "*." is too short and stays as it is.
  if (domain.size() >= 3 && domain.starts_with("*.")) return domain.substr(2);
  return domain;
}

std::string WithPrefixLength(const std::string& address) {
  if (address.find('/') == std::string::npos) return address + "/32";
  return address;
}

// Accumulates the document; Add ends each line with a line feed, Blank separates sections, and
// Take moves the finished text out.
class Lines {
 public:
  void Add(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }
  void Blank() { text_ += '\n'; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

void AddListener(Lines& out, const char* section, int32_t port) {
  out.Blank();
  out.Add(std::string(section) + ":");
  out.Add("  listen: 127.0.0.1:" + std::to_string(port));
}

void AddResolver(Lines& out, const std::vector<std::string>& dnsServers,
                 const std::string& dohUrl, const std::string& dohServerIP) {
  out.Blank();
  out.Add("resolver:");
  // DNS over HTTPS wins: when dohUrl is set, the early return skips the UDP block and ignores
  // dnsServers.
  if (!dohUrl.empty()) {
    out.Add("  type: https");
    out.Add("  https:");
    out.Add("    addr: " + YamlValue(dohUrl));
    if (!dohServerIP.empty()) out.Add("    sni: " + YamlValue(dohUrl));
    out.Add("    timeout: 5s");
    return;
  }
  out.Add("  type: udp");
  out.Add("  udp:");
  // Only the first UDP server is used, with ":53" appended; an empty list falls back to the fixed
  // line.
  if (dnsServers.empty()) {
    out.Add(kFallbackDnsLine);
  } else {
    out.Add("    addr: " + YamlValue(dnsServers.front() + ":53"));
  }
  out.Add("    timeout: 4s");
}

}  // namespace

std::vector<std::string> BuildAclRules(const std::string& aclRules) {
  std::vector<std::string> rules;
  // Empty settings give no rules, so BuildConfigYaml writes no acl section.
  if (aclRules.empty()) return rules;
  for (const auto& domain : JsonGetStringArray(aclRules, "blockDomains")) {
    rules.push_back("reject(suffix:" + WithoutWildcard(domain) + ")");
  }
  for (const auto& domain : JsonGetStringArray(aclRules, "directDomains")) {
    rules.push_back("direct(suffix:" + WithoutWildcard(domain) + ")");
  }
  for (const auto& address : JsonGetStringArray(aclRules, "blockIPs")) {
    rules.push_back("reject(" + WithPrefixLength(address) + ")");
  }
  for (const auto& address : JsonGetStringArray(aclRules, "directIPs")) {
    rules.push_back("direct(" + WithPrefixLength(address) + ")");
  }
  return rules;
}

Hysteria2ConfigText BuildConfigYaml(const std::string& link,
                                    const std::vector<std::string>& dnsServers,
                                    const std::string& dohUrl,
                                    const std::string& dohServerIP,
                                    const std::string& aclRules,
                                    const Hysteria2Ports& ports) {
  const Hysteria2Uri uri = ParseHysteria2Uri(link);
  Lines out;

  out.Add("server: " + YamlValue(uri.host + ":" + std::to_string(uri.port)));
  out.Add("auth: " + YamlValue(uri.auth));

  out.Blank();
  out.Add("tls:");
  // Without an sni parameter, the server host is used as the TLS name.
  out.Add("  sni: " + YamlValue(uri.sni.empty() ? uri.host : uri.sni));
  out.Add("  insecure: false");

  if (!uri.obfs.empty()) {
    out.Blank();
    out.Add("obfs:");
    out.Add("  type: " + YamlValue(uri.obfs));
    // YAML allows an implicit key of at most 1024 characters: with a longer
    // type the engine refuses the file instead of misreading it.
    out.Add("  " + YamlValue(uri.obfs) + ":");
    out.Add("    password: " + YamlValue(uri.obfsPassword));
  }

  AddListener(out, "socks5", ports.socks_port);
  AddListener(out, "http", ports.http_port);
  AddListener(out, "trafficStats", ports.stats_port);

  AddResolver(out, dnsServers, dohUrl, dohServerIP);

  const std::vector<std::string> rules = BuildAclRules(aclRules);
  if (!rules.empty()) {
    out.Blank();
    out.Add("acl:");
    out.Add("  inline:");
    for (const auto& rule : rules) out.Add("    - " + YamlValue(rule));
  }

  // The count goes back to the caller for logging; the rules themselves appear only in the YAML.
  return {out.Take(), rules.size()};
}
