// The fake hysteria2's traffic API: what the counters say at a moment, and
// the HTTP/1.1 answer to one request on the trafficStats listener.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace kelvor::fakes {

// How the counters move, from the scenario:
//   traffic-rate TX RX   bytes per second since the engine became ready
//   traffic TX RX        fixed totals
//   traffic-step TX RX   the n-th answer says n*TX and n*RX
//   traffic-body TEXT    this body instead of the counters
//   no-traffic-api       nothing listens on the trafficStats address
// The last of the first three wins; the default is a rate of 1000 and 5000.
struct TrafficPlan {
  enum class Kind { kRate, kFixed, kStep };
  Kind kind = Kind::kRate;
  std::int64_t tx = 1000;
  std::int64_t rx = 5000;
  std::optional<std::string> body;
  bool api = true;
};

TrafficPlan ReadTrafficPlan(const std::vector<ScenarioKnob>& applied);

struct TrafficCounts {
  std::int64_t tx = 0;
  std::int64_t rx = 0;
};

// `ms_since_ready` for a rate, `answer` (1 for the first answer) for a step.
TrafficCounts CountsAt(const TrafficPlan& plan, std::int64_t ms_since_ready, std::uint64_t answer);

// {"tx":N,"rx":M}
std::string TrafficBody(const TrafficCounts& counts);

struct HttpRequestLine {
  std::string method;
  std::string target;
  std::string version;
};

// The first line of a request head; nullopt when it is not
// "METHOD SP TARGET SP HTTP/1.x".
std::optional<HttpRequestLine> ParseRequestLine(std::string_view head);

// A whole HTTP/1.1 response that ends the connection.
std::string HttpResponse(int status, std::string_view reason, std::string_view content_type,
                         std::string_view body, bool with_body = true);

enum class TrafficRoute { kTraffic, kNotFound, kMethodNotAllowed, kBadRequest };

// Which answer a request head gets: GET or HEAD of "/traffic" (a query is
// allowed) is the counters; another method there 405; other paths 404.
TrafficRoute RouteTrafficRequest(std::string_view head);

// The response for a head, with `body` as the counters' text.
std::string TrafficApiResponse(std::string_view head, std::string_view body);

}  // namespace kelvor::fakes
