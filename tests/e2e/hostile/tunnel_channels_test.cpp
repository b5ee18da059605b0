// Hostile input on the tunnel channels. The engine of each group is taken
// out of the install folder, so every start that gets past the arguments
// fails fast at the launch: what is checked is everything before it (the
// arguments, the logs, the commands run on the way) and that a failed start
// leaves no secret behind. One KELVOR per tunnel channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hostile_group.h"
#include "hostile_launch.h"
#include "kelvor/e2e/run_checks.h"

namespace kelvor::e2e::hostile {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using Kind = driver::MethodReply::Kind;

EncodableValue Text(const std::string& text) { return EncodableValue(text); }
EncodableValue Texts(std::initializer_list<std::string> texts) {
  EncodableList list;
  for (const std::string& text : texts) list.emplace_back(text);
  return EncodableValue(std::move(list));
}

struct TunnelGroup {
  std::string word;                                         // channel word
  std::vector<const wchar_t*> removed;                      // engines taken away
  // A start map with two hostile texts spread over every field.
  std::function<EncodableValue(const std::string& a, const std::string& b)> start;
  std::vector<std::string> secret_links;                    // start maps' link field values
  std::string link_key;                                     // the field they go in
  std::vector<std::string> extra_methods;                   // besides init, status, stop
};

class HostileTunnel : public ::testing::Test {
 protected:
  void RunGroup(const TunnelGroup& tunnel);
};

void HostileTunnel::RunGroup(const TunnelGroup& tunnel) {
  const std::string channel = "kelvor_app/tunnel/" + tunnel.word;
  const std::string status = channel + "/status";
  KelvorRun run("hostile-" + tunnel.word);
  for (const wchar_t* file : tunnel.removed) run.folder().Remove(file);
  ASSERT_TRUE(LaunchForGroup(run, channel));
  driver::Driver& driver = run.driver();
  ASSERT_TRUE(driver.Listen(status, EncodableValue(), std::chrono::seconds(15)).ok());

  HostileGroup group(run, tunnel.word, [&] {
    const driver::MethodReply reply = driver.Invoke(channel, "status", EncodableValue(), std::chrono::seconds(15));
    return reply.ok() && reply.value == EncodableValue(std::string("DISCONNECTED"));
  });
  group.CheckDiskAfterEachCase();
  // A start that was taken has ended before the next case, and every case
  // left the events a failed start or a stop leaves: a start's CONNECTING
  // (sent before the answer) and its one DISCONNECTED, or a stop's one
  // DISCONNECTED, with nothing counted. A second DISCONNECTED, a stray
  // event or a counter that is not zero is a fault.
  group.SetAfterEach([&](const std::string& name) {
    std::vector<std::string> words;
    const auto note = [&](const driver::Event& event) {
      std::vector<std::string> strings = StatusStrings(event);
      ASSERT_EQ(strings.size(), 6u) << name;
      words.push_back(strings.back());
      strings.pop_back();
      EXPECT_EQ(strings, (std::vector<std::string>{"00:00:00", "0", "0", "0", "0"})) << name;
    };
    for (const driver::Event& event : driver.TakeEvents(status)) note(event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!words.empty() && words.back() == "CONNECTING") {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the start of case '" << name << "' never ended";
        return;
      }
      if (const auto event = driver.WaitEvent(status, std::chrono::seconds(1))) note(*event);
    }
    const std::vector<std::vector<std::string>> shapes = {
        {}, {"DISCONNECTED"}, {"CONNECTING", "DISCONNECTED"}};
    std::string seen;
    for (const std::string& word : words) seen += word + " ";
    EXPECT_NE(std::find(shapes.begin(), shapes.end(), words), shapes.end()) << name << ": " << seen;
  });
  const auto answered = [](const driver::MethodReply& reply) {
    EXPECT_NE(reply.kind, Kind::kNotImplemented) << reply.error_code;
  };

  for (const NamedBytes& garbage : CodecGarbage("start")) group.Raw(garbage.name, channel, garbage.bytes);
  // Each start runs a worker and its commands, so the texts go two by two.
  const std::vector<NamedText>& texts = HostileTexts();
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    group.Call("start with " + texts[i].name + " and " + texts[i + 1].name, channel, "start",
               tunnel.start(texts[i].text, texts[i + 1].text), answered);
  }
  for (size_t i = 0; i < tunnel.secret_links.size(); ++i) {
    const std::string& link = tunnel.secret_links[i];
    group.Call("secret link " + std::to_string(i + 1), channel, "start", MapOf({{tunnel.link_key.c_str(), Text(link)}}), answered);
  }
  for (const NamedValue& wrong : WrongTypes()) {
    // Not a map: refused before anything runs.
    const bool is_map = std::holds_alternative<flutter::EncodableMap>(wrong.value);
    group.Call("start arguments " + wrong.name, channel, "start", wrong.value,
               For(wrong, [is_map](const driver::MethodReply& reply) {
                 EXPECT_EQ(reply.kind, is_map ? Kind::kSuccess : Kind::kError);
               }));
    group.Call("status with " + wrong.name, channel, "status", wrong.value, For(wrong, answered));
    group.Call("init with " + wrong.name, channel, "init", wrong.value, For(wrong, answered));
    for (const std::string& method : tunnel.extra_methods) {
      group.Call(method + " with " + wrong.name, channel, method, wrong.value, For(wrong, answered));
    }
  }
  // Every field of another type at once; each such start runs its worker,
  // so a few shapes stand for the rest.
  for (const size_t index : {3u, 10u}) {
    const NamedValue& wrong = WrongTypes()[index];
    EncodableValue every_field = MapOf({{"url", wrong.value}, {"config", wrong.value}, {"ovpnConfig", wrong.value},
                                        {"wgConfig", wrong.value}, {"name", wrong.value},
                                        {"dnsServers", wrong.value}, {"dohUrl", wrong.value},
                                        {"dohServerIP", wrong.value}, {"aclRules", wrong.value},
                                        {"excludedRoutes", wrong.value}, {"killSwitchEnabled", wrong.value},
                                        {"blockLANTraffic", wrong.value}, {"serverType", wrong.value}});
    group.Call("every field as " + wrong.name, channel, "start", every_field, For(wrong, answered));
  }
  // "stop" runs its teardown commands: one hostile shape.
  group.Call("stop with a string", channel, "stop", Text("& echo KVINJ"), answered);
  for (const char* method : {"", "Start", "start\n", "\xff\xfe", "stop & echo KVINJ"}) {
    group.Call(std::string("method '") + method + "'", channel, method, EncodableValue(),
               [](const driver::MethodReply& reply) { EXPECT_EQ(reply.kind, Kind::kNotImplemented); });
  }
  group.Finish();
  run.Kill();
}

// The link forms that carry a password and must not show it when they
// are refused or fail.
std::vector<std::string> SecretLinks(const std::string& scheme) {
  return {scheme + "KVSECRET", scheme + "user:KVSECRET@[::1", scheme + "KVSECRET@host:99999",
          scheme + "KVSECRET@h%zz:443"};
}

EncodableValue RoutedStart(const std::string& link, const std::string& a, const std::string& b) {
  return MapOf({{"url", Text(link)},
                {"name", Text(b)},
                {"dnsServers", Texts({a, "1.1.1.1", b})},
                {"dohUrl", Text(a)},
                {"dohServerIP", Text(b)},
                {"aclRules", Text(a)},
                {"excludedRoutes", Texts({b, "10.0.0.0/8", a})},
                {"killSwitchEnabled", Text(a)}});
}

TEST_F(HostileTunnel, Hysteria2) {
  RunGroup({"hysteria2",
            {L"hysteria2.exe"},
            [](const std::string& a, const std::string& b) {
              return RoutedStart("hy2://KVSECRET@" + a + ":443/?sni=" + b + "&obfs=salamander&obfs-password=KVSECRET#" + b, a, b);
            },
            SecretLinks("hy2://"),
            "url",
            {}});
}

TEST_F(HostileTunnel, NaiveProxy) {
  RunGroup({"naiveproxy",
            {L"naive.exe"},
            [](const std::string& a, const std::string& b) {
              return RoutedStart("naive+https://user:KVSECRET@" + a + ":443#" + b, a, b);
            },
            SecretLinks("naive+https://"),
            "url",
            {}});
}

TEST_F(HostileTunnel, OpenVpn) {
  RunGroup({"openvpn",
            {L"openvpn.exe"},
            [](const std::string& a, const std::string& b) {
              return MapOf({{"ovpnConfig", Text("client\r\nremote " + a + " 1194\r\nup \"" + b +
                                                "\"\r\n<key>\r\nKVSECRET\r\n</key>\r\n<auth-user-pass>\r\nuser\r\nKVSECRET\r\n</auth-user-pass>\r\n" +
                                                a + "\r\n")},
                            {"name", Text(b)},
                            {"killSwitchEnabled", Text(a)},
                            {"blockLANTraffic", Text(b)}});
            },
            {"remote KVSECRET", "<key>\nKVSECRET", "auth-user-pass KVSECRET"},
            "ovpnConfig",
            {}});
}

TEST_F(HostileTunnel, SingBox) {
  RunGroup({"singbox",
            {L"sing-box.exe"},
            [](const std::string& a, const std::string& b) {
              return MapOf({{"config", Text("{\"outbounds\":[{\"type\":\"vless\",\"uuid\":\"KVSECRET\",\"server\":\"" +
                                            a + "\"}],\"log\":\"" + b + "\"}")},
                            {"name", Text(b)},
                            {"killSwitchEnabled", Text(a)}});
            },
            {"{\"password\":\"KVSECRET\"}", "KVSECRET", "{\"password\":\"KVSECRET\""},
            "config",
            {"dumpLogs"}});
}

TEST_F(HostileTunnel, WireGuard) {
  RunGroup({"wireguard",
            {L"amneziawg.exe"},
            [](const std::string& a, const std::string& b) {
              return MapOf({{"wgConfig", Text("[Interface]\nPrivateKey = KVSECRET" + std::string(36, 'A') +
                                              "=\nAddress = " + a + "\nDNS = " + b +
                                              "\n[Peer]\nPublicKey = " + a + "\nEndpoint = " + b +
                                              ":51820\nPostUp = " + a + "\n")},
                            {"name", Text(b)},
                            {"serverType", Text(a)},
                            {"killSwitchEnabled", Text(b)},
                            {"blockLANTraffic", Text(a)}});
            },
            {"[Interface]\nPrivateKey = KVSECRET", "KVSECRET"},
            "wgConfig",
            {"dumpLogs", "generateKeys"}});
}

}  // namespace
}  // namespace kelvor::e2e::hostile
