// The text of hysteria2.exe's "config.yaml", built from a start's share link
// and settings. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_HYSTERIA2_CONFIG_H_
#define KELVOR_TUNNELS_ROUTED_HYSTERIA2_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The engine's local listeners on 127.0.0.1.
struct Hysteria2Ports {
  int32_t socks_port = 10810;
  int32_t http_port = 10811;
  int32_t stats_port = 9091;
};

struct Hysteria2ConfigText {
  std::string yaml;  // lines end in a single line feed
  std::size_t acl_rule_count = 0;  // the caller logs it when non-zero
};

// The engine's ACL rules from the start's "aclRules" JSON text: block
// domains, direct domains, block addresses, direct addresses, each in array
// order. "*.example" becomes suffix "example"; an address without "/" gets
// "/32".
std::vector<std::string> BuildAclRules(const std::string& aclRules);

// Every value taken from the link or the settings is written as a quoted
// scalar, so the engine reads it exactly as given and no value can add,
// end or reshape a YAML node. dohServerIP only decides whether the DNS over
// HTTPS block carries an "sni" line; its address is not written.
Hysteria2ConfigText BuildConfigYaml(const std::string& link,
                                    const std::vector<std::string>& dnsServers,
                                    const std::string& dohUrl,
                                    const std::string& dohServerIP,
                                    const std::string& aclRules,
                                    const Hysteria2Ports& ports);

#endif  // KELVOR_TUNNELS_ROUTED_HYSTERIA2_CONFIG_H_
