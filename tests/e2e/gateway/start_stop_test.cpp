// The gateway's main road in one KELVOR run: start with its daemon file,
// command line, firewall rule and requests, the ONLINE event built from
// "/status", peers pushed while running, every row of the country exit,
// the private data folder, and stop.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>

#include "gateway_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Builds one peer as the daemon's JSON, with a single allowed range, so the expected config file
// and "/peers" bodies can be written out byte for byte; key and range are pasted in unescaped.
std::string PeerObject(const std::string& key, const std::string& range) {
  return "{\"publicKey\":\"" + key + "\",\"allowedIps\":[\"" + range + "\"]}";
}

// The raw requests of one kind, in order.
std::vector<std::string> RequestsStartingWith(const std::vector<DaemonRequest>& all,
                                              const std::string& start) {
  // Keeps the daemon's order; a prefix such as "POST /peers" matches every request to that path
  // and no other kind.
  std::vector<std::string> out;
  for (const DaemonRequest& r : all) {
    if (r.raw.starts_with(start)) out.push_back(r.raw);
  }
  return out;
}

// The peer list mixes one valid peer, one with the key "bad" and a bare text "x"; the expected
// config and "/peers" body hold only kKeyA, so both other entries are dropped.
EncodableValue StartArgs(EncodableValue port) {
  EncodableMap args = std::get<EncodableMap>(
      Map({{"privateKey", Text(kGatewayKey)},
           {"address", Text("10.0.0.1/24")},
           {"peers", EncodableValue(EncodableList{PeerArg(kKeyA, "10.0.0.2/32"),
                                                  PeerArg("bad", "10.0.0.3/32"), Text("x")})}}));
  // A null port leaves "listenPort" out of the arguments altogether.
  if (!port.IsNull()) args[Text("listenPort")] = port;
  return EncodableValue(args);
}

class GatewayRoadTest : public GatewayTest {
 protected:
  // Run number `n` of `tool` (1 for the first); a child's record may come a
  // moment after its launch.
  std::optional<fakes::FakeRecord> RunOf(const std::string& tool, size_t n) {
    // `n` counts from 1; waits up to ten seconds for the n-th record of `tool`, giving nullopt if
    // it never comes.
    if (!WaitUntil([&] { return fakes::RecordsOf(Records(), tool).size() >= n; }, 10s)) {
      return std::nullopt;
    }
    return fakes::RecordsOf(Records(), tool)[n - 1];
  }
};

TEST_F(GatewayRoadTest, MainRoadPeersCountryExitAndStop) {
  // The fake daemon answers "/status" with this body, naming the peer only by its hex key, which
  // the event below must map back to kKeyA.
  const std::string status_body =
      "{\"peers\":[{\"publicKeyHex\":\"" + std::string(kHexA) +
      "\",\"lastHandshakeSec\":1700000000}],\"network\":{\"routerWanIp\":\"203.0.113.7\","
      "\"cgnat\":false,\"upnpMapped\":true,\"checked\":true,\"note\":\"open\"}}";
  // In a lane of its own the machine's one routable adapter is this one,
  // so the reply must name it; elsewhere the machine's own adapters answer.
  const bool adapters = !lanes::LaneAdapterFolder().empty();
  // Held to the end of the test so the lane adapter exists for the whole run.
  std::unique_ptr<lanes::LaneAdapter> lan;
  if (adapters) {
    lan = LaneAdapter("kgw-lan1", "192.168.77.5/24");
    ASSERT_TRUE(lan);
  }
  // The scenario hands the status body to the fake daemon through "gw-status-body".
  PrepareAndLaunch("gateway-road", "kelgw-gateway gw-status-body " + fakes::ScenarioQuote(status_body));
  // The start-up cleanup ends engines of the install folder, the exit
  // clients among them.
  WaitForStartupCleanup();
  Listen();
  // The first event is the state sent on Listen, before any start.
  ASSERT_TRUE(WaitForEvents(1, 10s));

  // A port that is not a number gives the default one.
  const driver::MethodReply started = Call("start", StartArgs(Text("40000")));
  ASSERT_TRUE(started.ok()) << started.error_code << " " << started.error_message;
  const auto& reply = std::get<EncodableMap>(started.value);
  EXPECT_EQ(reply.at(Text("state")), Text("ONLINE"));
  if (adapters) {
    ASSERT_TRUE(reply.count(Text("lanEndpoint")));
    // "40000" as text is not a number, so the default 51821 is used, joined to the lane adapter's
    // address.
    EXPECT_EQ(reply.at(Text("lanEndpoint")), Text("192.168.77.5:51821"));
  } else if (reply.count(Text("lanEndpoint"))) {
    // Without a lane the machine's own adapter is unknown, so only the port is checked.
    EXPECT_TRUE(std::get<std::string>(reply.at(Text("lanEndpoint"))).ends_with(":51821"));
  }

  const fs::path data = GatewayDataFolder();
  const std::string config_path = Utf8Path(data / "kelgw_daemon.json");
  const auto daemon = RunOf("kelgw-gateway", 1);
  ASSERT_TRUE(daemon.has_value());
  // One launch, with the quoted daemon path and "--config" naming the file in the private data
  // folder.
  EXPECT_EQ(daemon->command_line,
            "\"" + Exe("kelgw-gateway.exe") + "\" --config \"" + config_path + "\"");
  ASSERT_EQ(daemon->configs.size(), 1u);
  // listenPort is the default 51821, socks5 is empty because no exit is attached yet, and only the
  // valid peer survives.
  EXPECT_EQ(ReadFileBytes(daemon->configs[0].copy),
            std::string("{\"privateKey\":\"") + kGatewayKey +
                "\",\"listenPort\":51821,\"socks5\":\"\",\"control\":\"127.0.0.1:53999\","
                "\"mtu\":1420,\"peers\":[" + PeerObject(kKeyA, "10.0.0.2/32") + "]}");
  // Exactly one netsh line so far: the inbound UDP rule for the listen port.
  EXPECT_THAT(GatewayNetshLines(),
              ElementsAre("netsh advfirewall firewall add rule name=\"KELVOR Home Gateway\" dir=in "
                          "action=allow protocol=UDP localport=51821"));
  // Readiness first (GET status), then the whole peer list; the "/peers" body is kept in `first`
  // to compare later POSTs against.
  ASSERT_TRUE(WaitForDaemonRequests(2, 10s));
  const std::vector<DaemonRequest> first = DaemonRequests();
  EXPECT_EQ(first[0].raw, kGetStatusRequest);
  EXPECT_EQ(first[1].raw, PostRequest("/peers", "{\"peers\":[" + PeerObject(kKeyA, "10.0.0.2/32") + "]}"));

  // One ONLINE event from "/status": the peer matched by its hex key.
  ASSERT_TRUE(WaitForEvents(2, 10s));
  // Index 1 because index 0 is the Listen event; lastHandshakeSec arrives as lastHandshakeEpoch,
  // an int64.
  EXPECT_EQ(Events()[1],
            std::get<EncodableMap>(Map(
                {{"state", Text("ONLINE")},
                 {"peers", EncodableValue(EncodableList{Map(
                               {{"publicKey", Text(kKeyA)},
                                {"lastHandshakeEpoch", EncodableValue(int64_t{1700000000})}})})},
                 {"network", Map({{"routerWanIp", Text("203.0.113.7")},
                                  {"cgnat", EncodableValue(false)},
                                  {"upnpMapped", EncodableValue(true)},
                                  {"checked", EncodableValue(true)},
                                  {"note", Text("open")}})}})));

  // The daemon's output, both streams, in its log.
  EXPECT_THAT(ReadFileBytes(data / "kelgw-daemon.log"), HasSubstr("kelgw-gateway: launch 1 starting"));
  EXPECT_THAT(ReadFileBytes(data / "kelgw-daemon.log"), HasSubstr("control api on 127.0.0.1:53999"));

  // Running: another start changes nothing, with any key or port.
  const driver::MethodReply again = Call(
      "start", Map({{"privateKey", Text(kKeyB)}, {"address", Text("10.9.0.1/24")},
                    {"listenPort", EncodableValue(40000)}}));
  // A repeated start returns only the state, with no lanEndpoint and no new launch.
  EXPECT_EQ(again.value, Map({{"state", Text("ONLINE")}}));
  // Arguments are still checked while running: a bad key is refused rather than ignored.
  EXPECT_EQ(Call("start", Map({{"privateKey", Text("bad")}})).error_code, "INVALID_ARGS");
  // The status call lists no peers here, although the event above carried one.
  EXPECT_EQ(Call("status").value,
            Map({{"state", Text("ONLINE")}, {"peers", EncodableValue(EncodableList{})}}));
  EXPECT_EQ(fakes::RecordsOf(Records(), "kelgw-gateway").size(), 1u);

  // Peers go to the daemon whole, in order, on every change.
  ASSERT_TRUE(Call("addPeer", PeerArg(kKeyB, "10.0.0.3/32")).ok());
  ASSERT_TRUE(Call("removePeer", Map({{"publicKey", Text(kKeyA)}})).ok());
  // Each change posts the full list: after addPeer it is A then B, after removePeer only B, so
  // three POSTs in all, the first from start.
  EXPECT_THAT(RequestsStartingWith(DaemonRequests(), "POST /peers"),
              ElementsAre(first[1].raw,
                          PostRequest("/peers", "{\"peers\":[" + PeerObject(kKeyA, "10.0.0.2/32") + "," +
                                             PeerObject(kKeyB, "10.0.0.3/32") + "]}"),
                          PostRequest("/peers", "{\"peers\":[" + PeerObject(kKeyB, "10.0.0.3/32") + "]}")));

  // Country exit: the refusals that keep the old state.
  const driver::MethodReply bad_protocol =
      Call("setExit", Map({{"binary", Text("wireguard")}, {"socksPort", EncodableValue(1080)}}));
  // Only known client names are accepted; the message repeats the refused name.
  EXPECT_EQ(bad_protocol.error_code, "BAD_PROTOCOL");
  EXPECT_EQ(bad_protocol.error_message, "Unsupported exit protocol: wireguard");
  // 70000 is past the largest port, 65535.
  EXPECT_EQ(Call("setExit", Map({{"binary", Text("xray")}, {"socksPort", EncodableValue(70000)}}))
                .error_code,
            "INVALID_ARGS");
  // A folder at the config file's path makes the write fail; it is removed right after so later
  // exits can write there.
  fs::create_directory(data / "kelgw_exit.json");
  const driver::MethodReply config_error = Call("setExit", Map({{"binary", Text("xray")}}));
  EXPECT_EQ(config_error.error_code, "CONFIG_ERROR");
  EXPECT_EQ(config_error.error_message, "Cannot write exit config");
  fs::remove(data / "kelgw_exit.json");
  // None of the refused calls launched a client.
  EXPECT_TRUE(fakes::RecordsOf(Records(), "xray").empty());

  // xray with the port kept from the refused call; "yml" is no extension.
  const std::string xray_config = "{\"inbounds\":[{\"port\":1080,\"protocol\":\"socks\"}],\"pw\":\"s3cret\"}";
  const auto before_xray = std::chrono::steady_clock::now();
  const driver::MethodReply xray = Call(
      "setExit", Map({{"binary", Text("xray")}, {"ext", Text("yml")}, {"config", Text(xray_config)}}));
  const auto xray_took = std::chrono::steady_clock::now() - before_xray;
  ASSERT_TRUE(xray.ok()) << xray.error_code << " " << xray.error_message;
  EXPECT_EQ(xray.value, EncodableValue(true));
  // The reply comes no sooner than 800 ms after the call.
  EXPECT_GE(xray_took, 800ms);
  const auto xray_run = RunOf("xray", 1);
  ASSERT_TRUE(xray_run.has_value());
  // "yml" is not taken as an extension, so the config file keeps ".json".
  const std::string exit_json = Utf8Path(data / "kelgw_exit.json");
  EXPECT_EQ(xray_run->command_line, "\"" + Exe("xray.exe") + "\" run -c \"" + exit_json + "\"");
  ASSERT_EQ(xray_run->configs.size(), 1u);
  EXPECT_EQ(ReadFileBytes(xray_run->configs[0].copy), xray_config);
  // The socks port is 1080 although this call names none.
  EXPECT_EQ(RequestsStartingWith(DaemonRequests(), "POST /socks").back(),
            PostRequest("/socks", "{\"socks5\":\"127.0.0.1:1080\"}"));

  // A second exit ends the first: one client runs.
  const std::string hy2_config =
      "server: exit.example.com:443\nauth: pw\nsocks5:\n  listen: 127.0.0.1:1081\n";
  const driver::MethodReply hy2 =
      Call("setExit", Map({{"binary", Text("hysteria2")}, {"ext", Text("yaml")},
                           {"config", Text(hy2_config)}, {"socksPort", EncodableValue(1081)}}));
  ASSERT_TRUE(hy2.ok()) << hy2.error_code << " " << hy2.error_message;
  // Attaching hysteria2 ends xray first, so only one client runs.
  EXPECT_TRUE(WaitProcessGone(xray_run->pid, 10s));
  const auto hy2_run = RunOf("hysteria2", 1);
  ASSERT_TRUE(hy2_run.has_value());
  // hysteria2 runs as "client -c" with the ".yaml" extension this call asked for.
  EXPECT_EQ(hy2_run->command_line, "\"" + Exe("hysteria2.exe") + "\" client -c \"" +
                                       Utf8Path(data / "kelgw_exit.yaml") + "\"");
  ASSERT_EQ(hy2_run->configs.size(), 1u);
  EXPECT_EQ(ReadFileBytes(hy2_run->configs[0].copy), hy2_config);

  const std::string naive_config =
      "{\"listen\":\"socks://127.0.0.1:1082\",\"proxy\":\"https://u:p@exit.example.com\"}";
  ASSERT_TRUE(Call("setExit", Map({{"binary", Text("naive")}, {"config", Text(naive_config)},
                                   {"socksPort", EncodableValue(1082)}}))
                  .ok());
  EXPECT_TRUE(WaitProcessGone(hy2_run->pid, 10s));
  const auto naive_run = RunOf("naive", 1);
  ASSERT_TRUE(naive_run.has_value());
  // naive takes the config path alone, with no subcommand, and no "ext" means ".json".
  EXPECT_EQ(naive_run->command_line, "\"" + Exe("naive.exe") + "\" \"" + exit_json + "\"");
  EXPECT_TRUE(ProcessAlive(naive_run->pid));
  EXPECT_EQ(RequestsStartingWith(DaemonRequests(), "POST /socks").back(),
            PostRequest("/socks", "{\"socks5\":\"127.0.0.1:1082\"}"));

  // A missing client keeps the running one; one that cannot start ends it.
  run().folder().Remove("xray.exe");
  // A missing program is found before anything is stopped, so naive keeps running.
  const driver::MethodReply missing = Call("setExit", Map({{"binary", Text("xray")}}));
  EXPECT_EQ(missing.error_code, "BIN_MISSING");
  EXPECT_EQ(missing.error_message, "xray.exe not found");
  EXPECT_TRUE(ProcessAlive(naive_run->pid));
  // The file exists but cannot start, so the running client is ended and its config deleted.
  ReplaceWithNonProgram("xray.exe");
  const driver::MethodReply unlaunchable = Call("setExit", Map({{"binary", Text("xray")}}));
  EXPECT_EQ(unlaunchable.error_code, "EXIT_LAUNCH_FAILED");
  EXPECT_EQ(unlaunchable.error_message, "Failed to launch country client");
  EXPECT_TRUE(WaitProcessGone(naive_run->pid, 10s));
  EXPECT_FALSE(fs::exists(data / "kelgw_exit.json"));

  // clearExit while running detaches the daemon.
  ASSERT_TRUE(Call("setExit", Map({{"binary", Text("naive")}, {"config", Text(naive_config)}})).ok());
  // Second naive record, since the first naive run ended above.
  const auto naive_again = RunOf("naive", 2);
  ASSERT_TRUE(naive_again.has_value());
  ASSERT_TRUE(Call("clearExit").ok());
  // Detaching sends an empty socks5 address to the daemon before the client ends.
  EXPECT_EQ(RequestsStartingWith(DaemonRequests(), "POST /socks").back(),
            PostRequest("/socks", "{\"socks5\":\"\"}"));
  EXPECT_TRUE(WaitProcessGone(naive_again->pid, 10s));
  EXPECT_FALSE(fs::exists(data / "kelgw_exit.json"));

  // Stop ends the daemon and the client, deletes the files and the rule.
  ASSERT_TRUE(Call("setExit", Map({{"binary", Text("naive")}, {"config", Text(naive_config)}})).ok());
  // Third naive launch, the one stop must end.
  const auto last_client = RunOf("naive", 3);
  ASSERT_TRUE(last_client.has_value());
  // Counted before stop so the OFFLINE event is the next one to arrive.
  const size_t events_before_stop = Events().size();
  ASSERT_TRUE(Call("stop").ok());
  EXPECT_TRUE(WaitProcessGone(daemon->pid, 10s));
  EXPECT_TRUE(WaitProcessGone(last_client->pid, 10s));
  // Both exit extensions used in this run, ".json" and ".yaml", must be gone along with the daemon
  // config.
  for (const char* file : {"kelgw_daemon.json", "kelgw_exit.json", "kelgw_exit.yaml"}) {
    EXPECT_FALSE(fs::exists(data / file)) << file;
  }
  // The last firewall command deletes the rule added at start.
  EXPECT_EQ(GatewayNetshLines().back(),
            "netsh advfirewall firewall delete rule name=\"KELVOR Home Gateway\"");
  ASSERT_TRUE(WaitForEvents(events_before_stop + 1, 10s));
  EXPECT_EQ(Events().back(),
            std::get<EncodableMap>(Map({{"state", Text("OFFLINE")}, {"peers", EncodableValue(EncodableList{})}})));
  EXPECT_EQ(Call("status").value,
            Map({{"state", Text("OFFLINE")}, {"peers", EncodableValue(EncodableList{})}}));

  // The app's stdout carries the gateway's own log lines, checked here after stop.
  const std::string out = run().Stdout();
  EXPECT_THAT(out, HasSubstr("[HomeGateway] start: daemon='" + Exe("kelgw-gateway.exe") + "' config='" +
                             config_path + "' listen=51821"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] firewall open udp/51821 exit=0"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] home gateway started (userspace daemon)"));
  // Only the xray exit line is checked, with the port kept from the refused call.
  EXPECT_THAT(out, HasSubstr("[HomeGateway] country exit up (xray, socks=127.0.0.1:1080)"));
  EXPECT_THAT(out, HasSubstr("[HomeGateway] home gateway stopped"));
  // The key never reaches the log.
  EXPECT_THAT(out, ::testing::Not(HasSubstr(kGatewayKey)));
  // "s3cret" sits in the xray config text, which must not be echoed to the log.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("s3cret")));
}

}  // namespace
}  // namespace kelvor::e2e
