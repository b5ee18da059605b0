// Share links as the user interface hands them over: the Hysteria2 parser,
// the NaiveProxy guard and its reader, and the configuration and command
// line built from an accepted link.
#include <string>

#include "fuzz_support.h"
#include "hysteria2_uri.h"
#include "naive_proxy_link.h"

namespace {

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string link = fuzz::Text(data, size);

  // Never fails, whatever the link; the YAML target checks what it reads.
  (void)ParseHysteria2Uri(link);
  (void)ParseShareLinkAfterScheme(link);

  const ProxyUrlCheck check = ValidateProxyUrl(link);
  FUZZ_CHECK(check.guarded.size() <= link.size(), "the guarded link grew");
  FUZZ_CHECK(check.control || !HasControl(check.guarded), "control bytes missed");
  FUZZ_CHECK(check.guarded.find('#') == std::string::npos, "a fragment reached the engine");
  FUZZ_CHECK(check.guarded.find('?') == std::string::npos, "a query reached the engine");
  const std::string scheme = ProxyUrlScheme(check.guarded);
  FUZZ_CHECK(check.guarded.compare(0, scheme.size(), scheme) == 0, "scheme is not the link's start");

  if (!check.accepted()) {
    // The rejection names the guard and the size, never the link: another
    // link of the same length and verdict gives the same line.
    ProxyUrlCheck other = check;
    other.guarded.assign(check.guarded.size(), 'x');
    FUZZ_CHECK(ProxyUrlRejection(other) == ProxyUrlRejection(check), "rejection line tells of the link");
  } else {
    FUZZ_CHECK(!HasControl(check.guarded), "accepted a link with control bytes");
    (void)ParseProxyUri(check.guarded);
    const std::string json = BuildNaiveConfigJson(check.guarded, 10808, 10809);
    FUZZ_CHECK(json.find("\"proxy\": \"" + JsonEscape(check.guarded) + "\"") != std::string::npos,
               "the configuration does not hold the escaped link");
  }

  // An escaped text is one JSON string: no raw control byte, no bare quote.
  const std::string escaped = JsonEscape(link);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    FUZZ_CHECK(c >= 0x20, "raw control byte inside a JSON string");
    if (c == '\\') {
      ++i;  // the escaped character
    } else {
      FUZZ_CHECK(c != '"', "bare quote inside a JSON string");
    }
  }
  return 0;
}
