// The YAML writer: one quoted value, and the whole "config.yaml" built from
// a link and settings, read back by a block-style YAML reader. A value read
// back must be the link's value exactly (where it is well-formed UTF-8),
// and no value may add a key.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "../../fakes/core/hysteria2_config.h"  // the fake engine's reader
#include "hysteria2_config.h"
#include "hysteria2_uri.h"
#include "yaml_text.h"

namespace {

// The reader takes a client configuration; the value goes in as its auth.
void CheckQuotedValue(const std::string& value) {
  const std::string quoted = YamlQuoted(value);
  FUZZ_CHECK(quoted.find('\n') == std::string::npos && quoted.find('\r') == std::string::npos,
             "a quoted value spans lines");
  FUZZ_CHECK(fuzz::IsUtf8(quoted), "a quoted value is not UTF-8");
  const std::string document = "server: \"h.example:443\"\nauth: " + quoted +
                               "\nsocks5:\n  listen: 127.0.0.1:10810\n";
  std::string error;
  const auto config = kelvor::fakes::ParseHysteria2Config(document, error);
  FUZZ_CHECK(config.has_value(), ("quoted value not readable: " + error).c_str());
  FUZZ_CHECK(config->values.size() == 3, "a quoted value added a key");
  if (fuzz::IsUtf8(value)) {
    FUZZ_CHECK(config->values.at("auth") == value, "quoted value read back differs");
  }
}

// The configuration writes its values without CR and LF: the engine sees no
// value span lines, not even escaped.
std::string OneLine(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

void Expect(const kelvor::fakes::Hysteria2Config& config, const std::string& key,
            const std::string& written) {
  const std::string value = OneLine(written);
  const auto it = config.values.find(key);
  FUZZ_CHECK(it != config.values.end(), ("key missing: " + key).c_str());
  if (fuzz::IsUtf8(value)) {
    FUZZ_CHECK(it->second == value, ("value differs: " + key + ": read [" + it->second + "], written [" + value + "]").c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // link, DNS server, DoH URL, DoH server address, ACL rules
  const std::vector<std::string> f = fuzz::Fields(data, size, 5);
  CheckQuotedValue(f[0]);

  const std::vector<std::string> dns = f[1].empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{f[1]};
  const Hysteria2ConfigText text = BuildConfigYaml(f[0], dns, f[2], f[3], f[4], Hysteria2Ports{});
  FUZZ_CHECK(fuzz::IsUtf8(text.yaml), "config.yaml is not UTF-8");

  const Hysteria2Uri uri = ParseHysteria2Uri(f[0]);
  std::string error;
  const auto config = kelvor::fakes::ParseHysteria2Config(text.yaml, error);
  // An obfuscation type of "type" names its own key twice: the engine
  // refuses that file rather than misreading it.
  const std::string obfs = OneLine(uri.obfs);
  if (!uri.obfs.empty() && obfs == "type") {
    FUZZ_CHECK(!config.has_value(), "a key given twice was read");
    return 0;
  }
  FUZZ_CHECK(config.has_value(), ("config.yaml not readable: " + error).c_str());
  Expect(*config, "server", uri.host + ":" + std::to_string(uri.port));
  Expect(*config, "auth", uri.auth);
  Expect(*config, "tls.sni", uri.sni.empty() ? uri.host : uri.sni);
  FUZZ_CHECK(config->socks5 && config->socks5->port == 10810, "socks5 listener lost");
  FUZZ_CHECK(config->http && config->http->port == 10811, "http listener lost");
  FUZZ_CHECK(config->traffic_stats && config->traffic_stats->port == 9091, "stats listener lost");
  if (!uri.obfs.empty()) {
    Expect(*config, "obfs.type", uri.obfs);
    if (obfs.find('.') == std::string::npos && fuzz::IsUtf8(obfs)) {
      Expect(*config, "obfs." + obfs + ".password", uri.obfsPassword);
    }
  }
  if (!f[2].empty()) {
    Expect(*config, "resolver.https.addr", f[2]);
  } else if (!dns.empty()) {
    Expect(*config, "resolver.udp.addr", dns.front() + ":53");
  }
  for (const auto& [key, value] : config->values) {
    static const char* const kKeys[] = {"server", "auth", "tls.", "obfs.", "socks5.", "http.",
                                        "trafficStats.", "resolver.", "acl."};
    bool known = false;
    for (const char* prefix : kKeys) {
      const std::string p(prefix);
      known = known || key == p || (p.back() == '.' && key.compare(0, p.size(), p) == 0);
    }
    FUZZ_CHECK(known, ("a value added the key " + key).c_str());
  }
  return 0;
}
