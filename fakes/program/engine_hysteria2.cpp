// hysteria2 client: reads the configuration named by "-c", listens on its
// socks5, http and trafficStats addresses and answers the traffic API with
// counters that move as the scenario says. Like the real client it prints
// its log lines to standard error and ends with 1 on a configuration it
// cannot use or a port it cannot bind.
#include <chrono>
#include <optional>

#include "engine_runtime.h"
#include "hysteria2_config.h"
#include "traffic_api.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

constexpr DWORD kRequestTimeoutMs = 2000;

// "client -c FILE", also "--config FILE", "-c=FILE", "--config=FILE".
// The rest of the command line is the records' business.
std::optional<std::string> ConfigOption(const std::vector<std::string>& args) {
  std::optional<std::string> config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-c" || arg == "--config") {
      if (i + 1 < args.size()) config = args[++i];
    } else if (arg.rfind("-c=", 0) == 0) {
      config = arg.substr(3);
    } else if (arg.rfind("--config=", 0) == 0) {
      config = arg.substr(9);
    }
  }
  return config;
}

// A text inside a JSON string, as the engine's logger writes its fields.
std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string Address(const ListenAddress& address) {
  return (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" +
         std::to_string(address.port);
}

class TrafficApi {
 public:
  explicit TrafficApi(TrafficPlan plan) : plan_(std::move(plan)) {}

  void Ready() { ready_at_ = std::chrono::steady_clock::now(); }

  void Serve(UniqueSocket connection) {
    std::string head = ReceiveRequestHead(connection.Get(), kRequestTimeoutMs);
    if (head.empty()) return;
    std::string body;
    if (RouteTrafficRequest(head) == TrafficRoute::kTraffic) {
      ++answers_;
      auto since_ready = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - ready_at_);
      body = plan_.body ? *plan_.body : TrafficBody(CountsAt(plan_, since_ready.count(), answers_));
    }
    SendAll(connection.Get(), TrafficApiResponse(head, body));
    shutdown(connection.Get(), SD_SEND);
  }

 private:
  TrafficPlan plan_;
  std::chrono::steady_clock::time_point ready_at_ = std::chrono::steady_clock::now();
  std::uint64_t answers_ = 0;
};

}  // namespace

int RunHysteria2(FakeRun& run) {
  std::optional<std::string> config_path = ConfigOption(run.args);
  // Started bare (by a process test, say): an engine with no configuration.
  if (!config_path) return RunEngine(run);
  std::optional<std::string> text = EngineConfigText(run, *config_path);
  if (!text) {
    WriteErr("FATAL\tfailed to read client config\t{\"error\": \"open " + JsonEscaped(*config_path) +
             ": The system cannot find the file specified.\"}\n");
    return 1;
  }
  std::string error;
  std::optional<Hysteria2Config> config = ParseHysteria2Config(*text, error);
  if (!config) {
    WriteErr("FATAL\tfailed to load client config\t{\"error\": \"" + JsonEscaped(error) + "\"}\n");
    return 1;
  }

  const TrafficPlan plan = ReadTrafficPlan(run.knobs.applied);
  const bool serve_api = plan.api;
  TrafficApi api(plan);
  EngineRuntime engine(run);
  WriteErr("INFO\tclient mode\n");
  if (config->socks5) engine.AddListener(config->socks5->port, {}, true);
  if (config->http) engine.AddListener(config->http->port, {}, true);
  if (config->traffic_stats && serve_api) {
    engine.AddListener(config->traffic_stats->port,
                       [&api](UniqueSocket connection) { api.Serve(std::move(connection)); }, true);
  }
  engine.OnReady([&api, &config, serve_api] {
    api.Ready();
    WriteErr("INFO\tconnected to server\t{\"udpEnabled\": true, \"count\": 1}\n");
    if (config->socks5) WriteErr("INFO\tSOCKS5 server listening\t{\"addr\": \"" + Address(*config->socks5) + "\"}\n");
    if (config->http) WriteErr("INFO\tHTTP proxy server listening\t{\"addr\": \"" + Address(*config->http) + "\"}\n");
    if (config->traffic_stats && serve_api) {
      WriteErr("INFO\ttraffic stats server up and running\t{\"listen\": \"" + Address(*config->traffic_stats) +
               "\"}\n");
    }
    return true;
  });
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
