// The gateway's command lines, the exit protocols, the LAN endpoint
// filter and the reading of channel arguments.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "gateway_args.h"
#include "gateway_commands.h"
#include "gateway_keys.h"
#include "lan_endpoint_filter.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Each path is wrapped in quotes so that a path containing spaces stays one argument. The daemon
// gets its file after --config, key generation takes --genkey, and the add and delete firewall
// commands use the same rule name so that the delete removes what the add created.
TEST(GatewayCommands, DaemonKeyAndFirewallLines) {
  EXPECT_EQ(DaemonCommandLine("C:\\K\\kelgw-gateway.exe", "C:\\ProgramData\\KELVOR\\kelgw_daemon.json"),
            "\"C:\\K\\kelgw-gateway.exe\" --config \"C:\\ProgramData\\KELVOR\\kelgw_daemon.json\"");
  EXPECT_EQ(GenerateKeysCommandLine("C:\\K\\kelgw-gateway.exe"), "\"C:\\K\\kelgw-gateway.exe\" --genkey");
  // The port goes in as a plain decimal localport, and the rule is for UDP only.
  EXPECT_EQ(FirewallAddRuleCommand(51821),
            "netsh advfirewall firewall add rule name=\"KELVOR Home Gateway\" dir=in action=allow "
            "protocol=UDP localport=51821");
  EXPECT_EQ(FirewallDeleteRuleCommand(),
            "netsh advfirewall firewall delete rule name=\"KELVOR Home Gateway\"");
}

// ExitExecutableFor maps only the three exact lowercase names to an executable name.
// BuildExitCommandLine adds a subcommand ("run" or "client") for two of them; every other row,
// including a capitalised name and the empty string, gets the quoted config path as its only
// argument.
TEST(GatewayCommands, ExitProtocols) {
  const struct {
    const char* binary;
    std::optional<std::string> exe;
    std::string line;
  } cases[] = {
      {"xray", "xray.exe", "\"C:\\K\\c.exe\" run -c \"C:\\D\\kelgw_exit.json\""},
      {"hysteria2", "hysteria2.exe", "\"C:\\K\\c.exe\" client -c \"C:\\D\\kelgw_exit.json\""},
      {"naive", "naive.exe", "\"C:\\K\\c.exe\" \"C:\\D\\kelgw_exit.json\""},
      {"Xray", std::nullopt, "\"C:\\K\\c.exe\" \"C:\\D\\kelgw_exit.json\""},
      {"wireguard", std::nullopt, "\"C:\\K\\c.exe\" \"C:\\D\\kelgw_exit.json\""},
      {"", std::nullopt, "\"C:\\K\\c.exe\" \"C:\\D\\kelgw_exit.json\""},
  };
  for (const auto& c : cases) {
    // Streaming the binary name makes a failing row name itself.
    EXPECT_EQ(ExitExecutableFor(c.binary), c.exe) << c.binary;
    EXPECT_EQ(BuildExitCommandLine("C:\\K\\c.exe", "C:\\D\\kelgw_exit.json", c.binary), c.line)
        << c.binary;
  }
}

// Only "json" and "yaml" come back unchanged. For each other input here ("yml", upper case, empty,
// or a path-like string) the result falls back to "json".
TEST(GatewayCommands, ExitConfigExtension) {
  const struct {
    const char* ext;
    const char* expected;
  } cases[] = {{"json", "json"}, {"yaml", "yaml"}, {"yml", "json"},
               {"YAML", "json"}, {"", "json"},     {"..\\x", "json"}};
  for (const auto& c : cases) EXPECT_EQ(ExitConfigExtension(c.ext), c.expected) << c.ext;
}

TEST(GatewayCommands, LanEndpointSkipsLinkLocalAndTunnelRanges) {
  EXPECT_EQ(LanEndpointFor("192.168.1.50", 51821), "192.168.1.50:51821");
  EXPECT_EQ(LanEndpointFor("10.7.1.5", 51821), "10.7.1.5:51821");
  EXPECT_EQ(LanEndpointFor("10.77.1.5", 51821), std::nullopt);
  EXPECT_EQ(LanEndpointFor("169.254.3.3", 51821), std::nullopt);
  EXPECT_EQ(LanEndpointFor("10.77.0.2", 40000), std::nullopt);
}

// Shorthand for a string EncodableValue, used below for both keys and values.
EncodableValue Text(const std::string& text) { return EncodableValue(text); }

// Both int32_t and int64_t values come back as numbers, and 70000 goes through the 64-bit path. A
// numeric string, an integral double and a missing key each give nullopt, so no value is converted
// from another variant kind.
TEST(GatewayArgs, IntegerArgTakesBothWidthsOnly) {
  const EncodableMap args{{Text("i32"), EncodableValue(int32_t{40000})},
                          {Text("i64"), EncodableValue(int64_t{70000})},
                          {Text("text"), Text("40000")},
                          {Text("real"), EncodableValue(40000.0)}};
  EXPECT_EQ(IntegerArg(args, "i32"), 40000);
  EXPECT_EQ(IntegerArg(args, "i64"), 70000);
  EXPECT_EQ(IntegerArg(args, "text"), std::nullopt);
  EXPECT_EQ(IntegerArg(args, "real"), std::nullopt);
  EXPECT_EQ(IntegerArg(args, "missing"), std::nullopt);
}

// The map held by the argument value is returned. A list or a null pointer gives an empty map, so
// callers can look up keys without first checking the variant.
TEST(GatewayArgs, ArgumentMapOfAnythingButAMapIsEmpty) {
  const EncodableValue map(EncodableMap{{Text("a"), Text("b")}});
  EXPECT_EQ(ArgumentMap(&map).size(), 1u);
  const EncodableValue list(EncodableList{Text("a")});
  EXPECT_TRUE(ArgumentMap(&list).empty());
  EXPECT_TRUE(ArgumentMap(nullptr).empty());
}

// An element is kept only if it is a map with a well-formed string publicKey and an allowedIp that
// has a prefix length. A bare string, an address without "/32", a short key and a numeric key are
// each dropped. Filtering goes past bad elements, since the trailing good one is still kept.
TEST(GatewayArgs, StartPeersKeepsOnlyValidMapElements) {
  const EncodableValue good(EncodableMap{{Text("publicKey"), Text(kKeyA)},
                                         {Text("allowedIp"), Text("10.0.0.2/32")}});
  const EncodableValue bad_range(EncodableMap{{Text("publicKey"), Text(kKeyB)},
                                              {Text("allowedIp"), Text("10.0.0.3")}});
  const EncodableValue bad_key(EncodableMap{{Text("publicKey"), Text("short=")},
                                            {Text("allowedIp"), Text("10.0.0.4/32")}});
  const EncodableValue wrong_type(EncodableMap{{Text("publicKey"), EncodableValue(5)},
                                               {Text("allowedIp"), Text("10.0.0.5/32")}});
  const EncodableMap args{{Text("peers"), EncodableValue(EncodableList{
                                              good, bad_range, Text("x"), bad_key, wrong_type, good})}};
  const std::vector<GatewayPeer> peers = StartPeers(args);
  ASSERT_EQ(peers.size(), 2u);  // repeated keys stay, as given
  EXPECT_EQ(peers[0].publicKey, kKeyA);
  EXPECT_EQ(peers[0].allowedIp, "10.0.0.2/32");
  EXPECT_EQ(peers[1].publicKey, kKeyA);
  // A "peers" value that is a single map rather than a list gives no peers, and so does a missing
  // "peers" key.
  EXPECT_TRUE(StartPeers(EncodableMap{{Text("peers"), good}}).empty());
  EXPECT_TRUE(StartPeers(EncodableMap{}).empty());
}

}  // namespace
