// Hostile values that reach commands only once a connection comes up: the
// excluded routes (route add and delete), the DNS server (netsh set dns),
// the server's address (its host route and the kill switch's ALLOW rule)
// and the connection's name (log lines). The engine stays in the install
// folder and its fake listens, so every start with a valid link connects in
// TUN mode with the kill switch on; each is waited for and stopped before
// the next. Each start carries every hostile excluded route at once and a
// name made of several hostile texts, so a few connections serve many
// values. Per start: its valid routes and a safe DNS server reach their
// commands and go again with the stop, refused ones reach none, the kill
// switch locks with the server's rule and unlocks (or is refused without a
// usable server address); at the end no record holds injected text, no
// output line was forged and no secret is left (HostileGroup::Finish).
//
// Four Hysteria2 starts and two NaiveProxy ones keep the run short: on an
// idle machine about 45 s and 25 s, several times that on a loaded one.
// Beside the Hysteria2 connections, which take most of a minute anyway, a
// "tcpPing" with the largest time-out waits on a port that never answers:
// its time-out is capped, so it answers -1 after about a minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_group.h"
#include "hostile_launch.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "silent_port.h"

namespace kelvor::e2e::hostile {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using fakes::FakeRecord;
using Kind = driver::MethodReply::Kind;

// Every step runs Windows tools through cmd.exe, slow on a loaded machine.
constexpr auto kOutcomeTime = std::chrono::seconds(180);
constexpr auto kCallTime = std::chrono::seconds(60);

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

// An excluded route and the network text that must reach no route command
// when it is refused ("" when the value names none of its own).
struct RouteCase {
  std::string value;
  std::string network;
};

std::string Network(int third) { return "198.18." + std::to_string(third) + ".0"; }

// Values that must all be skipped: the hostile texts alone and after a
// network of their own, texts that would run a recorded tool if cmd read
// them, and shapes the route form refuses.
std::vector<RouteCase> InvalidRoutes() {
  std::vector<RouteCase> routes;
  const std::vector<NamedText>& texts = HostileTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i].text;
    routes.push_back({text, text.rfind("1.2.3.4", 0) == 0 ? "1.2.3.4" : ""});
    if (!text.empty()) routes.push_back({Network(static_cast<int>(i)) + "/24" + text, Network(static_cast<int>(i))});
  }
  const std::vector<std::string> breakouts = {
      " & route add 6.6.6.6 KVINJ",
      " | netsh KVINJ",
      "\" & ipconfig KVINJ & \"",
      "\r\nroute add KVINJ",
      "\nnetsh KVINJ",
      " mask 255.0.0.0 6.6.6.6 metric 1 & route KVINJ",
      "%KVINJ_VAR%",
      "^&route KVINJ",
      "&&route KVINJ",
      " >nul & route KVINJ",
  };
  for (size_t i = 0; i < breakouts.size(); ++i) {
    const std::string network = Network(100 + static_cast<int>(i));
    routes.push_back({network + "/24" + breakouts[i], network});
  }
  const std::vector<RouteCase> shapes = {
      {"198.18.200.0/33", "198.18.200.0"},
      {"198.18.201.0/-1", "198.18.201.0"},
      {"198.18.202.0/", "198.18.202.0"},
      {"198.18.203.256/24", "198.18.203.256"},
      {"198.18.204/24", "198.18.204"},
      {" 198.18.205.0/24", "198.18.205.0"},
      {"198.18.206.0/24 ", "198.18.206.0"},
      {"198.18.207.0\t/24", "198.18.207.0"},
      {"198.18.208.0/24,198.18.209.0/24", "198.18.208.0"},
      {"::ffff:198.18.210.0/120", "198.18.210.0"},
      {"198.18.211.0.0/24", "198.18.211.0.0"},
      // Longer than any safe value, with a prefix a lenient reader takes.
      {"198.18.212.0/24/" + std::string(250, '8'), "198.18.212.0"},
  };
  routes.insert(routes.end(), shapes.begin(), shapes.end());
  return routes;
}

struct DnsCase {
  std::string value;
  bool valid;
};

// The DNS server a start names, in the order of the starts; one per start,
// since only the first of the list reaches the adapter.
const std::vector<DnsCase>& DnsCases() {
  static const std::vector<DnsCase> cases = {
      {"9.9.9.9", true},
      {"%KVINJ_VAR% & route print KVINJ", false},
      // Safe bytes only, but longer than any safe value may be.
      {std::string(300, '9') + "KVINJ", false},
      {std::string("9.9.9.9\0|ipconfig KVINJ\" & netsh KVINJ", 38), false},
  };
  return cases;
}

// The connection's name of start `index`: several hostile texts in one,
// so the starts between them carry every text to the log lines.
std::string HostileName(size_t index, size_t starts) {
  std::string name;
  const std::vector<NamedText>& texts = HostileTexts();
  for (size_t i = index; i < texts.size(); i += starts) name += texts[i].text;
  return name;
}

enum class Server {
  kAddress,  // a dotted IPv4 address: its host route and ALLOW rule are made
  kRefused,  // no usable address: no host route, the kill switch refused
  kEither,   // a name the resolver may read as the address it starts with
};

struct ServerCase {
  std::string host;
  Server kind;
  // A text that must reach no command ("" when none is known).
  std::string absent;
};

// In the order of the starts.
const std::vector<ServerCase>& ServerCases() {
  static const std::vector<ServerCase> cases = {
      {"203.0.113.10", Server::kAddress, ""},
      {"999.0.113.12", Server::kRefused, "999.0.113.12"},
      {"203.0.113.11 & route add 6.6.6.6 KVINJ", Server::kEither, "6.6.6.6"},
      {"%KVINJ_VAR%", Server::kRefused, ""},
  };
  return cases;
}

struct ConnectingEngine {
  std::string word;
  std::string engine_tool;
  std::string adapter;
  std::string rule_prefix;
  // A valid link to `host` with a secret password.
  std::function<std::string(const std::string& host)> link;
  size_t starts;
};

bool HasToken(const std::string& command_line, const std::string& token) {
  std::istringstream words(command_line);
  std::string word;
  while (words >> word) {
    if (word == token) return true;
  }
  return false;
}

bool Has(const FakeRecord& record, const std::string& text) {
  return record.command_line.find(text) != std::string::npos;
}

bool AnyHas(const std::vector<FakeRecord>& records, const std::string& text) {
  for (const FakeRecord& record : records) {
    if (Has(record, text)) return true;
  }
  return false;
}

class Connecting {
 public:
  Connecting(KelvorRun& run, const ConnectingEngine& engine)
      : run_(run),
        engine_(engine),
        channel_("kelvor_app/tunnel/" + engine.word),
        status_(channel_ + "/status"),
        group_(run, "connecting " + engine.word, [this] { return Status() == "DISCONNECTED"; }) {
    group_.SetAfterEach([this](const std::string& name) { EndStart(name); });
    group_.CheckDiskAfterEachCase();
  }

  void Run();
  HostileGroup& group() { return group_; }

 private:
  std::string Status() {
    const driver::MethodReply reply = run_.driver().Invoke(channel_, "status", EncodableValue(), kCallTime);
    const auto* text = std::get_if<std::string>(&reply.value);
    return reply.ok() && text ? *text : std::string();
  }
  std::vector<FakeRecord> Records() const { return fakes::ReadRecords(run_.folder().records()); }
  std::vector<FakeRecord> RecordsSince(size_t first) const {
    std::vector<FakeRecord> all = Records();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
  }
  // The first status word of `words` among the events to come (ticks
  // repeat "CONNECTED"); "" at the deadline.
  std::string WaitForWord(const std::vector<std::string>& words, std::chrono::milliseconds timeout);
  void EndStart(const std::string& name);
  void CheckStart(const std::string& outcome, const std::vector<FakeRecord>& records,
                  const std::vector<FakeRecord>& after_stop);

  KelvorRun& run_;
  const ConnectingEngine& engine_;
  const std::string channel_;
  const std::string status_;
  HostileGroup group_;
  size_t index_ = 0;
  size_t records_before_ = 0;
  size_t stderr_before_ = 0;
};

std::string Connecting::WaitForWord(const std::vector<std::string>& words,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::string();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const auto event = run_.driver().WaitEvent(status_, left);
    if (!event) return std::string();
    const std::vector<std::string> strings = StatusStrings(*event);
    EXPECT_EQ(strings.size(), 6u) << "not a status event";
    if (strings.empty()) continue;
    for (const std::string& word : words) {
      if (strings.back() == word) return word;
    }
  }
}

std::string ValidRoute(size_t start) { return "198.19." + std::to_string(start) + ".0/24"; }
std::string ValidHost(size_t start) { return "198.19." + std::to_string(100 + start) + ".7"; }

void Connecting::Run() {
  const std::vector<RouteCase> invalid = InvalidRoutes();
  for (index_ = 0; index_ < engine_.starts; ++index_) {
    const DnsCase& dns = DnsCases()[index_ % DnsCases().size()];
    const ServerCase& server = ServerCases()[index_ % ServerCases().size()];
    const std::string name = HostileName(index_, engine_.starts);
    EncodableList routes = {Text(ValidRoute(index_)), Text(ValidHost(index_))};
    for (const RouteCase& route : invalid) routes.push_back(Text(route.value));
    const EncodableValue args = MapOf({
        {"url", Text(engine_.link(server.host))},
        {"name", Text(name)},
        {"dnsServers", EncodableValue(EncodableList{Text(dns.value), Text("1.1.1.1")})},
        {"excludedRoutes", EncodableValue(routes)},
        {"killSwitchEnabled", EncodableValue(true)},
    });
    records_before_ = Records().size();
    stderr_before_ = run_.Stderr().size();
    run_.driver().TakeEvents(status_);
    group_.Call("start " + std::to_string(index_ + 1) + ": DNS " +
                    std::to_string(index_ % DnsCases().size() + 1) + ", server '" +
                    server.host.substr(0, 40) + "'",
                channel_, "start", args, [](const driver::MethodReply& reply) {
                  EXPECT_EQ(reply.kind, Kind::kSuccess) << reply.error_code << " " << reply.error_message;
                });
    // The routes count once, with the first start; each start adds its
    // name, its DNS server and, when hostile, its server.
    group_.CountValues((index_ == 0 ? static_cast<int>(invalid.size()) : 0) + 2 +
                       (server.kind == Server::kAddress ? 0 : 1));
  }
  // No refused route reached a route command, in any start or stop.
  const std::vector<FakeRecord> all = Records();
  for (const RouteCase& route : invalid) {
    if (route.network.empty()) continue;
    for (const FakeRecord& record : all) {
      EXPECT_FALSE(HasToken(record.command_line, route.network))
          << "the refused route '" << route.value.substr(0, 60) << "' reached " << record.command_line;
    }
  }
  // Each stop took the kill switch's marker away.
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kKelvorKey, L"KillSwitchActive").has_value());
}

void Connecting::EndStart(const std::string& name) {
  const std::string outcome = WaitForWord({"CONNECTED", "DISCONNECTED"}, kOutcomeTime);
  ASSERT_FALSE(outcome.empty()) << name << ": the start never ended";
  const std::vector<FakeRecord> before = Records();
  const std::vector<FakeRecord> records(
      before.begin() + static_cast<std::ptrdiff_t>(std::min(records_before_, before.size())), before.end());
  if (outcome == "CONNECTED") {
    run_.driver().TakeEvents(status_);
    ASSERT_TRUE(run_.driver().Invoke(channel_, "stop", EncodableValue(), kCallTime).ok()) << name;
    ASSERT_EQ(WaitForWord({"DISCONNECTED"}, kCallTime), "DISCONNECTED") << name;
  }
  SCOPED_TRACE(name);
  CheckStart(outcome, records, RecordsSince(before.size()));
}

void Connecting::CheckStart(const std::string& outcome, const std::vector<FakeRecord>& records,
                            const std::vector<FakeRecord>& after_stop) {
  const DnsCase& dns = DnsCases()[index_ % DnsCases().size()];
  const ServerCase& server = ServerCases()[index_ % ServerCases().size()];
  // The fake engine listens: a start with a usable link connects. One whose
  // server the resolver cannot read may also end cleanly.
  if (server.kind == Server::kAddress) {
    ASSERT_EQ(outcome, "CONNECTED");
  }
  if (outcome != "CONNECTED") return;
  EXPECT_EQ(fakes::RecordsOf(records, engine_.engine_tool).size(), 1u);

  // The start's two valid routes were added and went with the stop.
  const std::string network = "198.19." + std::to_string(index_) + ".0";
  const std::string host = ValidHost(index_);
  EXPECT_TRUE(AnyHas(records, "route add " + network + " mask 255.255.255.0 "));
  EXPECT_TRUE(AnyHas(records, "route add " + host + " mask 255.255.255.255 "));
  EXPECT_TRUE(AnyHas(after_stop, "route delete " + network + " mask 255.255.255.0"));
  EXPECT_TRUE(AnyHas(after_stop, "route delete " + host + " mask 255.255.255.255"));

  // A safe DNS server reaches the adapter; any other changes nothing.
  const std::string set_dns = "netsh interface ip set dns \"" + engine_.adapter + "\" static ";
  if (dns.valid) {
    EXPECT_TRUE(AnyHas(records, set_dns + dns.value)) << "DNS " << dns.value;
  } else {
    EXPECT_FALSE(AnyHas(records, set_dns)) << "a refused DNS server changed the adapter";
  }

  // The kill switch locks with the server's ALLOW rule and unlocks on the
  // stop; without a usable server address it is refused and never locks.
  const std::string allow_server = "name=\"" + engine_.rule_prefix + "ALLOW_VPN\"";
  if (server.kind == Server::kAddress) {
    EXPECT_TRUE(AnyHas(records, allow_server + " dir=out action=allow remoteip=" + server.host));
    EXPECT_TRUE(AnyHas(records, "route add " + server.host + " mask 255.255.255.255 "));
    EXPECT_TRUE(AnyHas(after_stop, "firewallpolicy blockinbound,allowoutbound"));
  } else if (server.kind == Server::kRefused) {
    EXPECT_FALSE(AnyHas(records, "firewallpolicy blockinbound,blockoutbound"));
    EXPECT_FALSE(AnyHas(records, allow_server + " dir=out action=allow"));
    EXPECT_NE(run_.Stderr().find("kill-switch refused", stderr_before_), std::string::npos);
  }
  if (!server.absent.empty()) {
    for (const FakeRecord& record : records) {
      EXPECT_EQ(record.command_line.find(server.absent), std::string::npos) << record.command_line;
    }
  }
  // The engine and tun2socks went with the stop.
  for (const FakeRecord& record : records) {
    if (record.tool == engine_.engine_tool || record.tool == "tun2socks") {
      EXPECT_TRUE(WaitProcessGone(record.pid, std::chrono::seconds(10))) << record.tool;
    }
  }
}

// KELVOR with every engine and tool in place.
bool LaunchConnecting(KelvorRun& run, const std::string& channel) {
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
  return LaunchForGroup(run, channel);
}

// The start-up cleanup resets the firewall: over before a first kill switch.
bool WaitForStartupCleanup(KelvorRun& run) {
  return WaitUntil([&] { return run.Stdout().find("[OpenVPN/native] kill switch disabled") != std::string::npos; },
                   std::chrono::seconds(120));
}

const std::string kPing = "native_ping_channel";

TEST(HostileConnecting, Hysteria2CarriesHostileValuesToNoCommand) {
  KelvorRun run("hostile-connect-hy2");
  const ConnectingEngine engine{
      "hysteria2", "hysteria2", "KELVOR_HY2", "KELVOR_HY2_KS_",
      [](const std::string& host) { return "hy2://KVSECRET@" + host + ":443/?sni=example.com#Home"; },
      4};
  ASSERT_TRUE(LaunchConnecting(run, "kelvor_app/tunnel/hysteria2"));
  ASSERT_TRUE(run.WaitForHandler(kPing));
  ASSERT_TRUE(run.driver().Listen("kelvor_app/tunnel/hysteria2/status", EncodableValue(), kCallTime).ok());

  // The capped ping waits beside the connections.
  const SilentPort silent;
  std::future<std::pair<driver::MethodReply, std::chrono::milliseconds>> ping;
  if (silent.silent()) {
    ping = std::async(std::launch::async, [&run, port = silent.port()] {
      const auto start = std::chrono::steady_clock::now();
      driver::MethodReply reply = run.driver().Invoke(
          kPing, "tcpPing",
          MapOf({{"host", Text("127.0.0.1")}, {"port", EncodableValue(int32_t{port})},
                 {"timeout", EncodableValue(int32_t{2147483647})}}),
          std::chrono::seconds(120));
      return std::make_pair(std::move(reply), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start));
    });
  } else {
    ADD_FAILURE() << "no loopback port stays silent here: the capped ping cannot be tried";
  }

  ASSERT_TRUE(WaitForStartupCleanup(run));
  Connecting connecting(run, engine);
  connecting.Run();
  if (ping.valid()) {
    const auto [reply, took] = ping.get();
    ASSERT_EQ(reply.kind, Kind::kSuccess) << "no answer to the ping within two minutes";
    EXPECT_EQ(reply.value, EncodableValue(int32_t{-1}));
    // It waited for its own, capped time-out, not for a refusal.
    EXPECT_GE(took, std::chrono::seconds(55));
    EXPECT_LE(took, std::chrono::seconds(80));
    std::printf("[hostile] tcpPing with time-out 2147483647 to a silent port answered after %lld ms\n",
                static_cast<long long>(took.count()));
  }
  connecting.group().Finish();
  run.Kill();
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
}

TEST(HostileConnecting, NaiveProxyCarriesHostileValuesToNoCommand) {
  KelvorRun run("hostile-connect-naive");
  const ConnectingEngine engine{
      "naiveproxy", "naive", "KELVOR_NAIVE", "KELVOR_NAIVE_KS_",
      [](const std::string& host) { return "naive+https://user:KVSECRET@" + host + ":443#Office"; },
      2};
  ASSERT_TRUE(LaunchConnecting(run, "kelvor_app/tunnel/naiveproxy"));
  ASSERT_TRUE(WaitForStartupCleanup(run));
  ASSERT_TRUE(run.driver().Listen("kelvor_app/tunnel/naiveproxy/status", EncodableValue(), kCallTime).ok());
  Connecting connecting(run, engine);
  connecting.Run();
  connecting.group().Finish();
  run.Kill();
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
}

}  // namespace
}  // namespace kelvor::e2e::hostile
