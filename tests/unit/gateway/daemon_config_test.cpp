// The daemon's configuration file and control bodies, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon_config.h"
#include "gateway_keys.h"

namespace {

// Only tab, newline, carriage return, quote and backslash are escaped. The bytes 0x01, 0x1f, 0x7f
// and a UTF-8 pair pass through unchanged; the explicit length of 5 keeps all of them in the
// string.
TEST(DaemonConfig, EscapesOnlyTheFiveJsonBytes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"q\"x\\y", "q\\\"x\\\\y"},
      {std::string("\x01\x1f\x7f\xc3\xa9", 5), std::string("\x01\x1f\x7f\xc3\xa9", 5)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeJsonString(c.in), c.out) << c.in;
}

// With no peers, socks5 is empty, control is loopback at the given port and mtu is 1420. Keys come
// in a fixed order, so the text can be compared byte for byte.
TEST(DaemonConfig, WithoutPeersAndTheDefaultPort) {
  EXPECT_EQ(DaemonConfigText(kKeyA, 51821, 53999, PeerObjectsJson({})),
            std::string("{\"privateKey\":\"") + kKeyA +
                "\",\"listenPort\":51821,\"socks5\":\"\",\"control\":\"127.0.0.1:53999\","
                "\"mtu\":1420,\"peers\":[]}");
}

// PeerObjectsJson joins the objects with commas but adds no brackets; DaemonConfigText and
// PeersBody each add them. The private key k"ey is escaped to k\"ey, while the port is written
// unquoted.
TEST(DaemonConfig, PeersInOrderWithOneRangeEach) {
  const std::string peers = PeerObjectsJson({{kKeyA, "10.0.0.2/32"}, {kKeyB, "10.0.0.3/32"}});
  const std::string objects = std::string("{\"publicKey\":\"") + kKeyA +
                              "\",\"allowedIps\":[\"10.0.0.2/32\"]},{\"publicKey\":\"" + kKeyB +
                              "\",\"allowedIps\":[\"10.0.0.3/32\"]}";
  EXPECT_EQ(peers, objects);
  EXPECT_EQ(DaemonConfigText("k\"ey", 40000, 53999, peers),
            "{\"privateKey\":\"k\\\"ey\",\"listenPort\":40000,\"socks5\":\"\","
            "\"control\":\"127.0.0.1:53999\",\"mtu\":1420,\"peers\":[" + objects + "]}");
  EXPECT_EQ(PeersBody(peers), "{\"peers\":[" + objects + "]}");
  EXPECT_EQ(PeersBody(""), "{\"peers\":[]}");
}

TEST(DaemonConfig, SocksBodyCarriesTheAddressOrNothing) {
  EXPECT_EQ(SocksBody("127.0.0.1:10808"), "{\"socks5\":\"127.0.0.1:10808\"}");
  // An empty address still produces the key, with an empty string as its value.
  EXPECT_EQ(SocksBody(""), "{\"socks5\":\"\"}");
}

}  // namespace
