// The daemon's GET "/status" body, any bytes, against configured peers:
// the scan never fails; each matched peer is a configured one whose key, as
// hexadecimal text, the body names in quotes; the hex and Base64 forms
// agree for any key bytes; the network fields are quote-free substrings.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gateway_peer.h"
#include "status_text.h"

namespace {

std::string Base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const size_t left = bytes.size() - i;
  if (left == 1) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (left == 2) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool IsLowerHex(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void CheckField(const std::string& body, const std::string& value) {
  FUZZ_CHECK(value.find('"') == std::string::npos, "a field holds a quote");
  FUZZ_CHECK(body.find(value) != std::string::npos, "a field is not in the body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // body, then up to two peers' key bytes
  const std::vector<std::string> f = fuzz::Fields(data, size, 3);
  const std::string& body = f[0];

  std::vector<GatewayPeer> peers;
  for (size_t i = 1; i < f.size(); ++i) {
    const std::string key = Base64Encode(f[i]);
    FUZZ_CHECK(Base64Decode(key) == f[i], "Base64 does not read back");
    const std::string hex = HexEncode(f[i]);
    FUZZ_CHECK(hex.size() == 2 * f[i].size() && IsLowerHex(hex), "hex form");
    peers.push_back({key, "10.0.0." + std::to_string(i + 1) + "/32"});
  }
  // Base64Decode of any text, as a key from the user interface may be.
  FUZZ_CHECK(Base64Decode(body).size() <= body.size(), "Base64 grew");

  for (const PeerStatus& status : MatchPeerStatus(body, peers)) {
    bool configured = false;
    for (const GatewayPeer& peer : peers) {
      if (peer.publicKey != status.publicKey) continue;
      configured = true;
      const std::string named = "\"publicKeyHex\":\"" + HexEncode(Base64Decode(peer.publicKey)) + "\"";
      FUZZ_CHECK(body.find(named) != std::string::npos, "matched a peer the body does not name");
    }
    FUZZ_CHECK(configured, "matched a peer that is not configured");
  }
  if (const auto network = ReadNetworkStatus(body)) {
    CheckField(body, network->routerWanIp);
    CheckField(body, network->note);
    FUZZ_CHECK(!network->cgnat || body.find("\"cgnat\":true") != std::string::npos, "cgnat");
  } else {
    FUZZ_CHECK(body.find("\"network\"") == std::string::npos, "network fields not read");
  }
  return 0;
}
