// kelgw-gateway: the home gateway's daemon. With "--genkey" it prints a key
// pair; with "--config FILE" it serves the control API on 127.0.0.1:53999
// (GET /status, POST /peers, POST /socks), keeps each raw request in the
// records folder and counts its launches in the world, so a scenario can
// make only the first launches die.
#include <winsock2.h>

#include <cstdio>
#include <string>

#include "engine_runtime.h"
#include "record_format.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

constexpr std::uint16_t kControlPort = 53999;
constexpr char kDefaultKeys[] =
    "{\"privateKey\":\"YFakePrivateKeyYFakePrivateKeyYFakePrivate0=\","
    "\"publicKey\":\"ZFakePublicKeyZFakePublicKeyZFakePublicKey0=\"}\r\n";

struct GatewayKnobs {
  std::string status_body = "{\"peers\":[]}";
  int peers_code = 200;
  int socks_code = 200;
  std::optional<std::string> raw_answer;
  bool keep_open = false;
  std::optional<std::uint64_t> die_launches;
  std::optional<std::string> genkey;
};

GatewayKnobs ReadGatewayKnobs(const RunKnobs& knobs) {
  GatewayKnobs out;
  for (const ScenarioKnob& knob : knobs.applied) {
    if (knob.name == "gw-status-body") out.status_body = knob.args[0];
    else if (knob.name == "gw-peers-code") out.peers_code = std::stoi(knob.args[0]);
    else if (knob.name == "gw-socks-code") out.socks_code = std::stoi(knob.args[0]);
    else if (knob.name == "gw-raw") out.raw_answer = knob.args[0];
    else if (knob.name == "gw-keep-open") out.keep_open = true;
    else if (knob.name == "gw-die-launches") out.die_launches = std::stoull(knob.args[0]);
    else if (knob.name == "gw-genkey") out.genkey = knob.args[0];
  }
  return out;
}

// This launch's number, 1 for the first with this records folder.
std::uint64_t CountLaunch(const FakeRun& run) {
  std::uint64_t count = 0;
  if (std::optional<std::string> text = ReadWorldValue(run.world, "kelgw-launches")) {
    count = std::strtoull(text->c_str(), nullptr, 10);
  }
  ++count;
  WriteWorldValue(run.world, "kelgw-launches", std::to_string(count));
  return count;
}

// The head and as much of the body as Content-Length announces.
std::string ReceiveRequest(SOCKET socket) {
  std::string request = ReceiveRequestHead(socket, 4000);
  const std::size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string::npos) return request;
  std::size_t length = 0;
  const std::string lower = AsciiLower(request.substr(0, head_end));
  const std::size_t field = lower.find("content-length:");
  if (field != std::string::npos) length = std::strtoull(lower.c_str() + field + 15, nullptr, 10);
  char buffer[2048];
  while (request.size() < head_end + 4 + length) {
    const int got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

std::string Answer(int code, const std::string& body) {
  const char* reason = code >= 200 && code < 300 ? "OK" : "Error";
  return "HTTP/1.0 " + std::to_string(code) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class ControlApi {
 public:
  ControlApi(GatewayKnobs knobs, std::uint64_t launch) : knobs_(std::move(knobs)), launch_(launch) {
    if (std::optional<std::string> records = EnvironmentVariable(L"KELVOR_FAKE_RECORDS")) {
      if (!records->empty()) folder_ = std::filesystem::path(Utf8ToWide(*records));
    }
  }

  void Serve(UniqueSocket connection) {
    const std::string request = ReceiveRequest(connection.Get());
    Keep(request);
    SendAll(connection.Get(), knobs_.raw_answer ? *knobs_.raw_answer : AnswerFor(request));
    if (knobs_.keep_open) {
      // The client has to give up on its own receive time-out.
      char buffer[256];
      DWORD wait = 15000;
      setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                 sizeof wait);
      while (recv(connection.Get(), buffer, sizeof buffer, 0) > 0) {
      }
    }
  }

 private:
  std::string AnswerFor(const std::string& request) const {
    if (request.starts_with("GET /status ")) return Answer(200, knobs_.status_body);
    if (request.starts_with("POST /peers ")) return Answer(knobs_.peers_code, "{}");
    if (request.starts_with("POST /socks ")) return Answer(knobs_.socks_code, "{}");
    return Answer(404, "{\"error\":\"not found\"}");
  }

  // request-LLL-NNNN.txt: launch and request number, so a sorted listing is
  // the order they arrived in.
  void Keep(const std::string& request) {
    if (folder_.empty()) return;
    char name[64];
    std::snprintf(name, sizeof name, "kelgw-request-%03llu-%04u.txt",
                  static_cast<unsigned long long>(launch_), ++served_);
    WriteFileAtomically(folder_ / name, request);
  }

  GatewayKnobs knobs_;
  std::uint64_t launch_;
  unsigned served_ = 0;
  std::filesystem::path folder_;
};

}  // namespace

int RunGateway(FakeRun& run) {
  GatewayKnobs knobs = ReadGatewayKnobs(run.knobs);
  bool genkey = false;
  bool with_config = false;
  for (const std::string& arg : run.args) {
    if (arg == "--genkey") genkey = true;
    if (arg == "--config") with_config = true;
  }
  if (genkey) {
    WriteOut(knobs.genkey ? *knobs.genkey : std::string(kDefaultKeys));
    return 0;
  }
  const std::uint64_t launch = CountLaunch(run);
  // Both streams, so the log file shows each of them.
  WriteOut("kelgw-gateway: launch " + std::to_string(launch) + " starting\r\n");
  WriteErr("kelgw-gateway: control api on 127.0.0.1:53999\r\n");
  if (knobs.die_launches && launch > *knobs.die_launches) run.knobs.die_after_ms.reset();

  EngineRuntime engine(run);
  ControlApi api(knobs, launch);
  if (with_config) {
    engine.AddListener(kControlPort, [&api](UniqueSocket connection) { api.Serve(std::move(connection)); },
                       true);
  }
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
