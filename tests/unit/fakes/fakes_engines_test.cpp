// The fake engines of the routed tunnels as processes: hysteria2 with its
// configuration, listeners and traffic API, and tun2socks with its adapter.
#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "fakes_fixture.h"
#include "record_format.h"

namespace kelvor::fakes {
namespace {

using Clock = std::chrono::steady_clock;

// Holds the ports for the socks5, http and trafficStats listeners that KelvorConfig writes; each
// is zero until FreePorts or a test fills it in.
struct Ports {
  std::uint16_t socks = 0;
  std::uint16_t http = 0;
  std::uint16_t stats = 0;
};

// Three ports that were free a moment ago, all different.
Ports FreePorts() {
  // All three listeners are alive when their ports are read, so the three ports cannot be the same
  // one.
  Listener a;
  Listener b;
  Listener c;
  return {a.Port(), b.Port(), c.Port()};
}

// The configuration as KELVOR writes it through a text-mode stream: link
// values as YAML double-quoted scalars, listeners plain, CR LF.
std::string KelvorConfig(const Ports& ports) {
  // Quoting the link values keeps text like "s3cret: #1" as one scalar despite its colon and hash;
  // the listen lines carry the port numbers as plain text.
  const std::string lines[] = {
      "server: \"203.0.113.7:443\"",
      "auth: \"s3cret: #1\"",
      "",
      "tls:",
      "  sni: \"example.com\"",
      "  insecure: false",
      "",
      "socks5:",
      "  listen: 127.0.0.1:" + std::to_string(ports.socks),
      "",
      "http:",
      "  listen: 127.0.0.1:" + std::to_string(ports.http),
      "",
      "trafficStats:",
      "  listen: 127.0.0.1:" + std::to_string(ports.stats),
      "",
      "resolver:",
      "  type: udp",
      "  udp:",
      "    addr: \"1.1.1.1:53\"",
      "    timeout: 4s",
  };
  std::string text;
  // Every line ends in CR LF, the last one too, so the text ends with "\r\n"; the engine's copy of
  // the file is compared with this text byte for byte.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The status line has no CR LF; if a header name repeats, the last value wins; closed_by_server is
// true only when the read ended with an orderly close rather than a timeout or an error.
struct HttpReply {
  std::string status_line;
  std::map<std::string, std::string> headers;   // names in lower case
  std::string body;
  bool closed_by_server = false;
};

// Sends `request` and reads until the server closes the connection.
std::optional<HttpReply> Exchange(std::uint16_t port, std::string_view request) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With a 5 s receive timeout, a server that never closes makes recv fail instead of hanging the
  // test; closed_by_server then stays false.
  DWORD timeout_ms = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return std::nullopt;
  }
  send(s, request.data(), static_cast<int>(request.size()), 0);
  std::string raw;
  char buffer[4096];
  int got = 0;
  while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(got));
  HttpReply reply;
  reply.closed_by_server = got == 0;
  closesocket(s);

  // Without the blank line that ends the head, the reply counts as unreadable and gives nullopt,
  // even if some bytes arrived.
  std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  // The first CR LF sits at or before head_end, so the status line is always found here.
  std::size_t line_end = raw.find("\r\n");
  reply.status_line = raw.substr(0, line_end);
  std::size_t pos = line_end + 2;
  // Each header runs from pos to the next CR LF. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n": line_end
  // is 15 and pos is 17; "A: b" ends at 21, which is also head_end; pos becomes 23 and the loop
  // stops. With no headers, pos 17 is already past head_end 15.
  while (pos < head_end) {
    std::size_t end = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, end - pos);
    // A line with no ": " keeps its whole text, lower-cased, as the name, with an empty value.
    std::size_t colon = line.find(": ");
    std::string name = AsciiLower(line.substr(0, colon));
    reply.headers[name] = colon == std::string::npos ? "" : line.substr(colon + 2);
    pos = end + 2;
  }
  // The body is not cut to Content-Length, so a test that compares that header with body.size()
  // really checks it.
  reply.body = raw.substr(head_end + 4);
  return reply;
}

// Sends a bare HTTP/1.1 GET with no Connection header; Exchange only returns before its timeout if
// the server closes the connection itself.
std::optional<HttpReply> GetTraffic(std::uint16_t port, std::string_view path = "/traffic") {
  return Exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nUser-Agent: test\r\n\r\n");
}

// Owns one HINTERNET and closes it when destroyed; a null handle is allowed and closes nothing;
// copying is disabled, so the handle is closed once.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET Get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// The body as KELVOR's traffic reader gets it through WinINET, or nullopt
// when the request cannot be opened.
std::optional<std::string> FetchThroughWinInet(std::uint16_t port) {
  InternetHandle net(InternetOpenA("KELVOR-HY2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!net.Get()) return std::nullopt;
  DWORD timeout = 2000;
  // The same 2 s value sets the connect timeout and both control timeouts, so a port with no
  // listener fails quickly.
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_CONTROL_SEND_TIMEOUT}) {
    InternetSetOptionA(net.Get(), option, &timeout, sizeof timeout);
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/traffic";
  InternetHandle request(InternetOpenUrlA(net.Get(), url.c_str(), nullptr, 0,
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request.Get()) return std::nullopt;
  std::string body;
  char buffer[1024];
  DWORD read = 0;
  while (InternetReadFile(request.Get(), buffer, sizeof buffer - 1, &read) && read > 0) body.append(buffer, read);
  return body;
}

// Both start at -1; ReadCounts only builds a Counts from matched digits, so the values it returns
// are never negative.
struct Counts {
  std::int64_t tx = -1;
  std::int64_t rx = -1;
};

// {"tx":N,"rx":M} exactly, or nullopt.
std::optional<Counts> ReadCounts(const std::string& body) {
  // regex_match must cover the whole body, with no spaces and tx before rx:
  // "{\"tx\":1500,\"rx\":4200}" gives {1500, 4200}, while a nested body such as the traffic-body
  // case gives nullopt. A run of digits too large for int64 makes stoll throw out_of_range.
  static const std::regex shape(R"(\{"tx":(\d+),"rx":(\d+)\})");
  std::smatch match;
  if (!std::regex_match(body, match, shape)) return std::nullopt;
  return Counts{std::stoll(match[1]), std::stoll(match[2])};
}

// Before each test body runs, SetUp gives the test a fresh data folder and writes a configuration
// with three newly chosen ports into it; a test may set ports_ again and call WriteConfig before
// its next Start.
class Hysteria2Test : public FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    data_ = FreshFolder(TestName() + ".data");
    config_ = data_ / L"config.yaml";
    ports_ = FreePorts();
    WriteConfig(KelvorConfig(ports_));
  }

  // Binary mode writes the CR LF pairs as they are; a text-mode stream would turn each "\r\n" into
  // "\r\r\n".
  void WriteConfig(const std::string& text) { std::ofstream(config_, std::ios::binary) << text; }

  // As KELVOR launches it: quoted engine, "client -c", quoted configuration.
  std::wstring CommandLine() const {
    // The configuration path is quoted, so a folder with spaces stays one argument.
    return QuotedEngine(L"hysteria2") + L" client -c \"" + config_.wstring() + L"\"";
  }

  // The engine runs in data_, which the tests check as the recorded current directory.
  Child Start() { return Child(CommandLine(), env_, data_); }

  // For runs that end by themselves: RunCaptured waits up to kWait and returns the exit code and
  // both outputs.
  std::optional<Output> RunToEnd() { return RunCaptured(CommandLine(), env_, {}, kWait, data_); }

  // AllListen needs every port to accept connections, while NoneListens only needs every port to
  // be free to bind; these are different checks, not opposites.
  bool AllListen() const {
    return AcceptsConnections(ports_.socks) && AcceptsConnections(ports_.http) && AcceptsConnections(ports_.stats);
  }
  bool NoneListens() const {
    return CanBind(ports_.socks) && CanBind(ports_.http) && CanBind(ports_.stats);
  }

  std::filesystem::path data_;
  std::filesystem::path config_;
  Ports ports_;
};

TEST_F(Hysteria2Test, ReadsItsConfigurationAndListensOnItsPorts) {
  const std::string text = KelvorConfig(ports_);
  Child engine = Start();
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(engine.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  // Deleted at once: the engine still has what it read at its start.
  std::filesystem::remove(config_);

  EXPECT_EQ(record->command_line, WideToUtf8(CommandLine()));
  EXPECT_EQ(record->current_directory, WideToUtf8(data_.wstring()));
  ASSERT_EQ(record->configs.size(), 1u);
  EXPECT_EQ(record->configs[0].original, WideToUtf8(config_.wstring()));
  EXPECT_EQ(ReadWholeFile(record->configs[0].copy), text);

  // Polling is needed because the listeners open some time after start; CanBind failing afterwards
  // shows the engine holds the socks port.
  ASSERT_TRUE(PollUntil([&] { return AllListen(); }, kWait));
  EXPECT_FALSE(CanBind(ports_.socks));
  EXPECT_TRUE(engine.Running());
  engine.Terminate(0);
  // Termination is asynchronous: the sockets close once the process is gone.
  EXPECT_TRUE(PollUntil([&] { return NoneListens(); }, kWait));
}

TEST_F(Hysteria2Test, PrintsItsLogLinesOnStandardError) {
  // die-after 1000 0 makes the engine end on its own with code 0 after about a second, so RunToEnd
  // returns with the full log.
  WriteScenario(records_, "hysteria2 die-after 1000 0\n");
  std::optional<Output> output = RunToEnd();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->exit_code, 0u);
  EXPECT_EQ(output->out, "");
  const std::string addr = "127.0.0.1:";
  // The lines use tab-separated fields and LF endings, and the addresses come from the configured
  // ports.
  EXPECT_EQ(output->err,
            "INFO\tclient mode\n"
            "INFO\tconnected to server\t{\"udpEnabled\": true, \"count\": 1}\n"
            "INFO\tSOCKS5 server listening\t{\"addr\": \"" + addr + std::to_string(ports_.socks) + "\"}\n"
            "INFO\tHTTP proxy server listening\t{\"addr\": \"" + addr + std::to_string(ports_.http) + "\"}\n"
            "INFO\ttraffic stats server up and running\t{\"listen\": \"" + addr + std::to_string(ports_.stats) +
            "\"}\n");
}

TEST_F(Hysteria2Test, TrafficApiAnswersHttpWithCountersGrowingAtTheDefaultRate) {
  Child engine = Start();
  ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(ports_.stats); }, kWait));

  // The timestamps around each request bound when the server could have read its counters.
  const Clock::time_point first_sent = Clock::now();
  std::optional<HttpReply> first = GetTraffic(ports_.stats);
  const Clock::time_point first_received = Clock::now();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(first->headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(first->headers["content-length"], std::to_string(first->body.size()));
  EXPECT_EQ(first->headers["connection"], "close");
  EXPECT_TRUE(first->closed_by_server);
  std::optional<Counts> a = ReadCounts(first->body);
  ASSERT_TRUE(a.has_value()) << first->body;

  // Polled until the counters have visibly moved, then bounded by the
  // moments around the two requests: 1000 and 5000 bytes a second.
  Clock::time_point second_sent;
  Clock::time_point second_received;
  std::optional<Counts> b;
  ASSERT_TRUE(PollUntil(
      [&] {
        second_sent = Clock::now();
        std::optional<HttpReply> reply = GetTraffic(ports_.stats);
        second_received = Clock::now();
        b = reply ? ReadCounts(reply->body) : std::nullopt;
        // Waits for at least 500 more bytes, so millisecond rounding is small next to the growth
        // being measured.
        return b && b->tx >= a->tx + 500;
      },
      kWait));
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  const std::int64_t grown = b->tx - a->tx;
  // At 1000 bytes a second, growth in bytes equals elapsed milliseconds. The lower bound runs from
  // the first reply to the second request, the upper from the first request to the second reply,
  // with 5 ms of slack each way. For example, if the first reply arrives at 10 ms and the second
  // request leaves at 600 ms, the growth must be at least 585.
  EXPECT_GE(grown, ms(second_sent - first_received) - 5);
  EXPECT_LE(grown, ms(second_received - first_sent) + 5);
  // rx stays exactly five times tx at every reading (5000 against 1000 bytes a second).
  EXPECT_EQ(a->rx, 5 * a->tx);
  EXPECT_EQ(b->rx, 5 * b->tx);

  // KELVOR's client reads the same answer; other paths are not the API.
  std::optional<std::string> through_wininet = FetchThroughWinInet(ports_.stats);
  ASSERT_TRUE(through_wininet.has_value());
  std::optional<Counts> c = ReadCounts(*through_wininet);
  ASSERT_TRUE(c.has_value()) << *through_wininet;
  // The WinINet answer comes later than b, so its tx cannot be smaller.
  EXPECT_GE(c->tx, b->tx);
  std::optional<HttpReply> other = GetTraffic(ports_.stats, "/online");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status_line, "HTTP/1.1 404 Not Found");
}

TEST_F(Hysteria2Test, CountersFollowTheTrafficKnobs) {
  struct Case {
    const char* name;
    std::string scenario;
    std::vector<std::string> bodies;   // successive answers to GET /traffic
  };
  // fixed repeats one pair; step adds the pair on each request (1500, 3000, 4500); body is
  // returned as written; in last_wins the later line replaces the traffic-step, so the answer is
  // fixed at 7 and 8.
  const Case cases[] = {
      {"fixed", "hysteria2 traffic 1500 4200\n",
       {"{\"tx\":1500,\"rx\":4200}", "{\"tx\":1500,\"rx\":4200}", "{\"tx\":1500,\"rx\":4200}"}},
      {"step", "hysteria2 traffic-step 1500 4200\n",
       {"{\"tx\":1500,\"rx\":4200}", "{\"tx\":3000,\"rx\":8400}", "{\"tx\":4500,\"rx\":12600}"}},
      {"body", "hysteria2 traffic-body " + ScenarioQuote("{\"user\":{\"tx\":1,\"rx\":2}}") + "\n",
       {"{\"user\":{\"tx\":1,\"rx\":2}}", "{\"user\":{\"tx\":1,\"rx\":2}}"}},
      {"last_wins", "hysteria2 traffic-step 1 1\nhysteria2 when client traffic 7 8\n",
       {"{\"tx\":7,\"rx\":8}", "{\"tx\":7,\"rx\":8}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new ports and a rewritten configuration, so it never talks to ports an
    // earlier case's engine used.
    ports_ = FreePorts();
    WriteConfig(KelvorConfig(ports_));
    WriteScenario(records_, c.scenario);
    Child engine = Start();
    ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(ports_.stats); }, kWait));
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      // An answer of another path is not counted as a step.
      std::optional<HttpReply> miss = GetTraffic(ports_.stats, "/");
      ASSERT_TRUE(miss.has_value());
      EXPECT_EQ(miss->status_line, "HTTP/1.1 404 Not Found");
      std::optional<HttpReply> reply = GetTraffic(ports_.stats);
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(reply->body, c.bodies[i]) << "answer " << i + 1;
    }
  }
}

TEST_F(Hysteria2Test, EachRequestOfKelvorsClientIsOneStep) {
  // The first two steps are read through WinINet and the third over a raw socket, so the 2100
  // shows that each WinINet call reached the server exactly once.
  WriteScenario(records_, "hysteria2 traffic-step 700 3100\n");
  Child engine = Start();
  ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(ports_.stats); }, kWait));
  EXPECT_EQ(FetchThroughWinInet(ports_.stats), std::optional<std::string>("{\"tx\":700,\"rx\":3100}"));
  EXPECT_EQ(FetchThroughWinInet(ports_.stats), std::optional<std::string>("{\"tx\":1400,\"rx\":6200}"));
  std::optional<HttpReply> raw = GetTraffic(ports_.stats);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->body, "{\"tx\":2100,\"rx\":9300}");
}

TEST_F(Hysteria2Test, WithoutTheTrafficApiOnlyTheProxyPortsListen) {
  WriteScenario(records_, "hysteria2 no-traffic-api\n");
  Child engine = Start();
  ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(ports_.socks) && AcceptsConnections(ports_.http); }, kWait));
  EXPECT_FALSE(AcceptsConnections(ports_.stats));
  // With nothing listening on the stats port, WinINet cannot open the request and gives nullopt.
  EXPECT_FALSE(FetchThroughWinInet(ports_.stats).has_value());
  EXPECT_TRUE(engine.Running());
}

TEST_F(Hysteria2Test, ExitKnobEndsItBeforeItListens) {
  // exit 3 ends the engine before it logs or listens, yet its record still gets the exit code and
  // the copy of its configuration.
  WriteScenario(records_, "hysteria2 exit 3\n");
  std::optional<Output> output = RunToEnd();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->exit_code, 3u);
  EXPECT_EQ(output->err, "");
  EXPECT_TRUE(NoneListens());
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].exit_code, std::optional<std::int64_t>(3));
  EXPECT_EQ(records[0].configs.size(), 1u);
}

TEST_F(Hysteria2Test, NeverListenKeepsItRunningWithoutPorts) {
  WriteScenario(records_, "hysteria2 never-listen\n");
  Child engine = Start();
  ASSERT_TRUE(WaitForRecord(records_, ByPid(engine.Pid()), kWait).has_value());
  // Nothing to await: a short look shows it runs and listens on none.
  EXPECT_FALSE(engine.WaitExit(500ms).has_value());
  EXPECT_TRUE(NoneListens());
}

TEST_F(Hysteria2Test, ListenAfterOpensEveryPortLate) {
  WriteScenario(records_, "hysteria2 listen-after 700\n");
  Child engine = Start();
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(engine.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(PollUntil([&] { return AllListen(); }, kWait));
  // The difference is in microseconds: 700'000 is 700 ms after the record's timestamp.
  EXPECT_GE(NowMicroseconds() - record->time_us, 700'000u);
}

TEST_F(Hysteria2Test, DieAfterClosesItsPortsAndEndsWithTheCode) {
  WriteScenario(records_, "hysteria2 die-after 800 5\n");
  Child engine = Start();
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(engine.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(PollUntil([&] { return AllListen(); }, kWait));
  EXPECT_EQ(engine.WaitExit(kWait), std::optional<DWORD>(5));
  EXPECT_GE(NowMicroseconds() - record->time_us, 800'000u);
  EXPECT_TRUE(PollUntil([&] { return NoneListens(); }, kWait));
  // There is still a single record, so the exit code is added to the start record rather than
  // written as a new one.
  std::vector<FakeRecord> after = ReadRecords(records_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].exit_code, std::optional<std::int64_t>(5));
}

TEST_F(Hysteria2Test, ABusyPortEndsItWithOne) {
  // busy stays alive for the whole run, so the socks port is taken; the engine exits with 1, names
  // that port in its log, and leaves the http port closed.
  Listener busy;
  ports_.socks = busy.Port();
  WriteConfig(KelvorConfig(ports_));
  std::optional<Output> output = RunToEnd();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->exit_code, 1u);
  EXPECT_NE(output->err.find("listen on 127.0.0.1:" + std::to_string(busy.Port()) + " failed"), std::string::npos)
      << output->err;
  EXPECT_FALSE(AcceptsConnections(ports_.http));
}

TEST_F(Hysteria2Test, AnUnusableConfigurationEndsItWithOne) {
  struct Case {
    const char* name;
    std::optional<std::string> text;   // nullopt: no file at all
    std::string error;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "FATAL\tfailed to read client config"},
      // A password with a line break written unquoted: a second "server".
      {"broken_by_a_value", "server: 203.0.113.7:443\r\nauth: pw\r\nserver: 198.51.100.1:443\r\n",
       "mapping key \\\"server\\\" already defined"},
      {"no_listener", "server: 203.0.113.7:443\r\nauth: pw\r\n", "no mode specified in client config"},
  };
  for (const Case& c : cases) {
    // The file is removed before every case, so "missing" really has none and the other cases
    // write their own text; the expected error keeps the backslash-escaped quotes found in the log
    // line.
    std::filesystem::remove(config_);
    if (c.text) WriteConfig(*c.text);
    std::optional<Output> output = RunToEnd();
    ASSERT_TRUE(output.has_value()) << c.name;
    EXPECT_EQ(output->exit_code, 1u) << c.name;
    EXPECT_NE(output->err.find(c.error), std::string::npos) << c.name << ": " << output->err;
  }
}

TEST_F(Hysteria2Test, ARestartedEngineGetsItsPortsBackAtOnce) {
  {
    Child engine = Start();
    ASSERT_TRUE(PollUntil([&] { return AllListen(); }, kWait));
    // Served connections leave the engine's side in TIME_WAIT.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GetTraffic(ports_.stats).has_value());
    engine.Terminate(0);
  }
  Child again = Start();
  ASSERT_TRUE(PollUntil([&] { return AllListen(); }, kWait));
  EXPECT_TRUE(again.Running());
  std::optional<HttpReply> reply = GetTraffic(ports_.stats);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
}

TEST_F(Hysteria2Test, ScenarioListenersJoinTheConfiguredOnes) {
  // One port the configuration names too, one of the scenario's own.
  const std::uint16_t extra = FreePort();
  // The stats port is named both here and in the configuration, and the test expects no conflict;
  // extra is opened only because of the scenario.
  WriteScenario(records_, "hysteria2 listen " + std::to_string(ports_.stats) + " listen " + std::to_string(extra) +
                              "\n");
  Child engine = Start();
  ASSERT_TRUE(PollUntil([&] { return AllListen() && AcceptsConnections(extra); }, kWait));
  std::optional<HttpReply> reply = GetTraffic(ports_.stats);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(engine.Running());
}

TEST_F(Hysteria2Test, WithoutConfigurationItRunsAsABareEngine) {
  // Started with no arguments: it must leave a record and still be running after 300 ms.
  Child engine(QuotedEngine(L"hysteria2"), env_);
  ASSERT_TRUE(WaitForRecord(records_, ByPid(engine.Pid()), kWait).has_value());
  EXPECT_FALSE(engine.WaitExit(300ms).has_value());
}

// ---------------------------------------------------------------------------

constexpr char kNoInterface[] = "An interface with this name is not registered with the router.\r\n";

// Builds a netsh command with the adapter name quoted; the tests compare its exit code and its
// exact output.
std::string AdapterProbe(std::string_view adapter) {
  return "netsh interface show interface name=\"" + std::string(adapter) + "\"";
}

// As KELVOR starts it, from its own folder.
std::wstring Tun2socksLine(const std::wstring& exe, std::string_view adapter, std::uint16_t port,
                           std::string_view level) {
  return L"\"" + exe + L"\" -device \"tun://" + W(adapter) + L"\" -proxy \"socks5://127.0.0.1:" +
         std::to_wstring(port) + L"\" -loglevel " + W(level);
}

std::wstring InstalledTun2socks() { return (testing::InstallFolder() / L"tun2socks.exe").wstring(); }

TEST_F(FakesTest, Tun2socksAdapterExistsWhileItRuns) {
  const std::string probe = AdapterProbe("KELVOR_HY2");
  Output before = Cmd(probe);
  EXPECT_EQ(before.exit_code, 1u);
  EXPECT_EQ(before.out, kNoInterface);

  // Runs from the install folder, where wintun.dll sits beside the executable.
  Child tun2socks(Tun2socksLine(InstalledTun2socks(), "KELVOR_HY2", 10810, "silent"), env_, testing::InstallFolder());
  // Output is thrown away while polling; only the exit code shows whether the adapter is up yet.
  ASSERT_TRUE(PollUntil([&] { return Cmd(probe + " >nul 2>&1").exit_code == 0; }, kWait));
  Output up = Cmd(probe);
  EXPECT_EQ(up.out,
            "\r\nKELVOR_HY2\r\n   Type:                 Dedicated\r\n"
            "   Administrative state: Enabled\r\n   Connect state:        Connected\r\n");
  // The name is asked for in lower case and is still expected to be present.
  EXPECT_TRUE(WorldAdapterPresent(WorldFolder(records_), "kelvor_hy2"));
  Output list = Cmd("netsh interface show interface");
  EXPECT_NE(list.out.find("Dedicated        KELVOR_HY2\r\n"), std::string::npos) << list.out;

  // Terminated, it cannot clean up; its adapter is gone all the same.
  tun2socks.Terminate(0);
  // Checked right after Terminate, with no polling: the adapter must already be gone.
  Output after = Cmd(probe);
  EXPECT_EQ(after.exit_code, 1u);
  EXPECT_EQ(after.out, kNoInterface);
}

TEST_F(FakesTest, Tun2socksAdapterComesUpWhenTheScenarioSays) {
  const std::wstring line = Tun2socksLine(InstalledTun2socks(), "KELVOR_NAIVE", 10812, "info");
  {
    // With never-listen the process keeps running but no adapter appears.
    WriteScenario(records_, "tun2socks never-listen\n");
    Child tun2socks(line, env_);
    ASSERT_TRUE(WaitForRecord(records_, ByPid(tun2socks.Pid()), kWait).has_value());
    EXPECT_FALSE(tun2socks.WaitExit(300ms).has_value());
    EXPECT_EQ(Cmd(AdapterProbe("KELVOR_NAIVE") + " >nul 2>&1").exit_code, 1u);
  }
  WriteScenario(records_, "tun2socks listen-after 600\n");
  Child late(line, env_);
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(late.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(PollUntil([&] { return WorldAdapterPresent(WorldFolder(records_), "KELVOR_NAIVE"); }, kWait));
  // The adapter appears no sooner than 600 ms (600'000 µs) after the record's timestamp.
  EXPECT_GE(NowMicroseconds() - record->time_us, 600'000u);
}

TEST_F(FakesTest, Tun2socksNeedsWintunBesideIt) {
  // A new folder holding only the executable, so wintun.dll is not beside it.
  const std::filesystem::path folder = FreshFolder(TestName() + ".install");
  const std::filesystem::path exe = folder / L"tun2socks.exe";
  std::filesystem::copy_file(InstalledTun2socks(), exe);
  const std::wstring line = Tun2socksLine(exe.wstring(), "KELVOR_HY2", 10810, "silent");

  std::optional<Output> alone = RunCaptured(line, env_, {}, kWait, folder);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->exit_code, 1u);
  EXPECT_EQ(alone->err, "FATAL\tcreate device: unable to load library wintun.dll\n");
  EXPECT_FALSE(WorldAdapterPresent(WorldFolder(records_), "KELVOR_HY2"));

  // Once wintun.dll is copied beside the executable, the same command line brings the adapter up.
  std::filesystem::copy_file(testing::InstallFolder() / L"wintun.dll", folder / L"wintun.dll");
  Child tun2socks(line, env_, folder);
  EXPECT_TRUE(PollUntil([&] { return WorldAdapterPresent(WorldFolder(records_), "KELVOR_HY2"); }, kWait));
}

TEST_F(FakesTest, Tun2socksOutputFollowsItsLogLevel) {
  struct Case {
    const char* level;
    DWORD exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"info", 0, "INFO\t[STACK] tun://KELVOR_NAIVE <-> socks5://127.0.0.1:10812\n"},
      {"silent", 0, ""},
      {"loud", 1, "unrecognized level: \"loud\"\n"},
  };
  // This scenario is written once and applies to all three runs, so each valid level ends by
  // itself with code 0.
  WriteScenario(records_, "tun2socks die-after 500 0\n");
  // An unknown level such as "loud" fails with code 1, and "silent" writes nothing at all.
  for (const Case& c : cases) {
    std::optional<Output> output =
        RunCaptured(Tun2socksLine(InstalledTun2socks(), "KELVOR_NAIVE", 10812, c.level), env_);
    ASSERT_TRUE(output.has_value()) << c.level;
    EXPECT_EQ(output->exit_code, c.exit_code) << c.level;
    EXPECT_EQ(output->err, c.err) << c.level;
    EXPECT_EQ(output->out, "") << c.level;
  }
  // An ended tun2socks took its adapter with it.
  EXPECT_FALSE(WorldAdapterPresent(WorldFolder(records_), "KELVOR_NAIVE"));
}

}  // namespace
}  // namespace kelvor::fakes
